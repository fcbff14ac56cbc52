#include "util/unicode_text.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

#include "util/hex.hpp"
#include "util/utf8.hpp"

namespace morra::util {
namespace {

// glibc's C.UTF-8 locale carries the Unicode case tables; it is built into
// the C library, so it exists on every system the program runs on. Created
// once and kept for the life of the process.
locale_t utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

char32_t lowerRune(char32_t rune) {
  if (rune < 0x80) return rune >= 'A' && rune <= 'Z' ? rune + ('a' - 'A') : rune;
  locale_t locale = utf8Locale();
  if (locale == static_cast<locale_t>(nullptr)) return rune;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(rune), locale));
}

}  // namespace

bool isUnicodeSpace(char32_t rune) {
  switch (rune) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return rune >= 0x2000 && rune <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view text) {
  // One forward pass: a white-space character is always a complete, valid
  // sequence, so forward decoding finds the same ones a backward scan would.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    DecodedRune r = decodeRune(text, pos);
    if (!(r.valid && isUnicodeSpace(r.rune))) {
      begin = std::min(begin, pos);
      end = pos + r.size;
    }
    pos += r.size;
  }
  if (begin >= end) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

std::string toLowerUnicode(std::string_view text) {
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return asciiLower(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    DecodedRune r = decodeRune(text, pos);
    appendUtf8(out, r.valid ? lowerRune(r.rune) : kReplacementChar);
    pos += r.size;
  }
  return out;
}

}  // namespace morra::util
