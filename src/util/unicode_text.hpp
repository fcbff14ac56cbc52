#pragma once
// White space and letter case beyond ASCII, for texts typed by users.
#include <string>
#include <string_view>

namespace morra::util {

// Unicode white space: \t \n \v \f \r, space, U+0085, U+00A0 and the
// characters of the White_Space property (U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000).
bool isUnicodeSpace(char32_t rune);

// text without white space at either end. Bytes of invalid UTF-8 are no
// white space and stop the trimming.
std::string_view trimSpace(std::string_view text);

// text with every letter mapped to lower case by the Unicode simple case
// mapping; a byte of invalid UTF-8 becomes U+FFFD when the text holds any
// non-ASCII byte. ASCII text is lowered byte by byte.
std::string toLowerUnicode(std::string_view text);

}  // namespace morra::util
