#pragma once
#include <string>
#include <string_view>

namespace morra::util {

// Base64 in the standard alphabet with "=" padding and no line breaks
// (RFC 4648, section 4): the form a data: URL carries.
std::string base64(std::string_view bytes);

}  // namespace morra::util
