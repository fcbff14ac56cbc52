#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace morra::util {

// Base64 in the standard alphabet with "=" padding and no line breaks
// (RFC 4648, section 4): the form a data: URL carries.
std::string base64(std::string_view bytes);

// Reads standard-alphabet base64 with "=" padding, passing over ASCII
// white space anywhere (XML documents break their base64 into lines). None
// when a character is outside the alphabet, the padding is misplaced, or the
// last group is incomplete.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace morra::util
