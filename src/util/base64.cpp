/*
 * Converts between raw bytes and base64 text by way of a 24-bit group, which holds three bytes or
 * four sextets. Both directions handle full groups in a loop and a shorter last group after it.
 * The decoder returns its output only once the whole text has passed, never a partial result.
 */
#include "util/base64.hpp"

#include <cstdint>

namespace morra::util {

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Dividing before multiplying rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Without the step through unsigned char, a byte above 0x7f could be sign-extended and spoil
    // the bits of its neighbours.
    const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[group >> 18];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  if (const std::size_t left = bytes.size() - i; left > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[group >> 18];
    out += kAlphabet[(group >> 12) & 63];
    // The single byte "M" becomes "TQ==", while two bytes fill three characters and need one "=".
    out += left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  int filled = 0;   // sextets in group
  int padding = 0;  // "=" seen; only more padding and white space may follow
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') continue;
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    else if (c == '=') {
      // Padding completes a group of two or three sextets.
      if (filled + padding < 2) return std::nullopt;
      ++padding;
      if (filled + padding > 4) return std::nullopt;
      continue;
    }
    // This also refuses a letter or digit that follows padding.
    if (value < 0 || padding > 0) return std::nullopt;
    group = group << 6 | static_cast<std::uint32_t>(value);
    if (++filled == 4) {
      out += static_cast<char>(group >> 16);
      out += static_cast<char>((group >> 8) & 0xff);
      out += static_cast<char>(group & 0xff);
      group = 0;
      filled = 0;
    }
  }
  // "TQ=" fails here, with two sextets and one "=" making three.
  if (padding > 0 && filled + padding != 4) return std::nullopt;
  if (padding == 0 && filled != 0) return std::nullopt;
  if (filled == 2) {
    // Two sextets hold 12 bits and the byte is the top eight: "TQ" is 19 * 64 + 16 = 1232, and
    // 1232 >> 4 is 77, "M".
    out += static_cast<char>(group >> 4);
  } else if (filled == 3) {
    // Three sextets hold 18 bits, two bytes and two spare bits at the bottom.
    out += static_cast<char>(group >> 10);
    out += static_cast<char>((group >> 2) & 0xff);
  }
  return out;
}

}  // namespace morra::util
