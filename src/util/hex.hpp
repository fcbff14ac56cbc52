#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace morra::util {

// Lower-case hexadecimal, two digits per byte, high half first.
std::string hexLower(std::string_view bytes);

// Decodes hexadecimal digits of either case; none for an odd length or a
// character that is no hexadecimal digit.
std::optional<std::string> decodeHex(std::string_view text);

std::string asciiLower(std::string_view text);

}  // namespace morra::util
