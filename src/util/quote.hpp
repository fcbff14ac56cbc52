#pragma once
#include <string>
#include <string_view>

namespace morra::util {

// True for letters, marks, numbers, punctuation, symbols and U+0020.
bool isPrintable(char32_t rune);

// The %q form of a text: double quotes around it; a backslash before '"' and
// '\'; \a \b \f \n \r \t \v by name; other control bytes, DEL and bytes of
// invalid UTF-8 as \xNN; other non-printable code points as \uNNNN or
// \UNNNNNNNN; printable characters as they are.
std::string quote(std::string_view text);

// A value from an input file made safe for a terminal: C0 controls, DEL, C1
// controls (U+0085 among them), the line and paragraph separators U+2028 and
// U+2029, and the bidirectional embedding, override and isolate controls are
// written in the escape forms of quote(), as are bytes of invalid UTF-8.
// Everything else, backslashes included, is kept as it is.
std::string displaySafe(std::string_view text);

}  // namespace morra::util
