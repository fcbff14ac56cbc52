/*
 * Decodes and encodes UTF-8 one character at a time, and builds counting, padding, checking and
 * repair on that. decodeRune decides what counts as a valid sequence for all of these, and the
 * size it returns is at least 1, so a loop that advances by it ends. No state is kept between
 * calls.
 */
#include "util/utf8.hpp"

namespace morra::util {

// pos must be below text.size(), since the first byte is read without a check. For E2 82 AC rune
// goes 0x2, 0x82, 0x20AC; that is not below 0x800, so the result is {0x20AC, 3, true}.
DecodedRune decodeRune(std::string_view text, std::size_t pos) {
  const DecodedRune invalid{kReplacementChar, 1, false};
  auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byteAt(pos);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;
  char32_t rune;
  char32_t minimum;
  // C0 and C1 are left out because they could only start overlong forms, and F5 and above because
  // they would pass 0x10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, rune = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, rune = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, rune = b0 & 0x07, minimum = 0x10000;
  } else {
    return invalid;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (pos + i >= text.size()) return invalid;
    unsigned char b = byteAt(pos + i);
    if ((b & 0xC0) != 0x80) return invalid;
    rune = rune << 6 | (b & 0x3F);
  }
  // minimum catches the overlong forms that the lead byte lets through: E0 80 80 gives 0, which is
  // below 0x800.
  if (rune < minimum || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return invalid;
  return {rune, need + 1, true};
}

void appendUtf8(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out.push_back(static_cast<char>(rune));
  } else if (rune < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (rune >> 6)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else if (rune < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (rune >> 12)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (rune >> 18)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  }
}

std::size_t runeCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += decodeRune(text, pos).size) ++count;
  return count;
}

std::string padRight(std::string_view text, std::size_t width) {
  std::string out(text);
  std::size_t count = runeCount(text);
  if (count < width) out.append(width - count, ' ');
  return out;
}

namespace {

// The length of the valid UTF-8 prefix of text.
std::size_t firstInvalidByte(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    DecodedRune r = decodeRune(text, pos);
    if (!r.valid) break;
    pos += r.size;
  }
  return pos;
}

}  // namespace

bool isValidUtf8(std::string_view text) { return firstInvalidByte(text) == text.size(); }

std::string toValidUtf8(std::string_view text) {
  // Most texts are valid: find the first invalid byte before copying anything.
  std::size_t firstInvalid = firstInvalidByte(text);
  if (firstInvalid == text.size()) return std::string(text);
  std::string out(text.substr(0, firstInvalid));
  // The cut falls between two sequences, so the rest decodes as it would have in place.
  text.remove_prefix(firstInvalid);
  // A lower estimate only: each replaced byte grows to the three bytes of U+FFFD.
  out.reserve(out.size() + text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    DecodedRune r = decodeRune(text, pos);
    if (r.valid) {
      out.append(text.substr(pos, r.size));
    } else {
      appendUtf8(out, kReplacementChar);
    }
    pos += r.size;
  }
  return out;
}

}  // namespace morra::util
