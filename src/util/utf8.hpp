#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace morra::util {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct DecodedRune {
  char32_t rune;     // kReplacementChar when invalid
  std::size_t size;  // bytes taken: 1 for an invalid byte
  bool valid;
};

// Decodes the UTF-8 sequence at text[pos]. A byte that does not start a valid,
// shortest-form sequence of a scalar value is one invalid byte.
DecodedRune decodeRune(std::string_view text, std::size_t pos);

void appendUtf8(std::string& out, char32_t rune);

// Number of characters, an invalid byte counting as one.
std::size_t runeCount(std::string_view text);

// text followed by spaces up to width characters; a longer text is kept whole.
std::string padRight(std::string_view text, std::size_t width);

bool isValidUtf8(std::string_view text);

// Every invalid byte replaced by U+FFFD.
std::string toValidUtf8(std::string_view text);

}  // namespace morra::util
