/*
 * Renders text for messages and terminals by walking it one decoded character at a time and either
 * copying its bytes or writing an escape. quote() and displaySafe() share that loop and
 * appendEscaped(), and differ in what they escape: quote() whatever isPrintable() rejects, plus
 * quotes and backslashes, displaySafe() just invalid bytes and the characters of
 * isTerminalHazard().
 */
#include "util/quote.hpp"

#include <algorithm>
#include <cstdio>

#include "util/printable_table.hpp"
#include "util/utf8.hpp"

namespace morra::util {

bool isPrintable(char32_t rune) {
  const CodePointRange* end = kPrintableRanges + kPrintableRangeCount;
  // Finds the first range starting after rune, so the one before it is the only range that can
  // contain it. This relies on the table being sorted and disjoint; no range before it means rune
  // lies below the whole table.
  const CodePointRange* it =
      std::upper_bound(kPrintableRanges, end, rune, [](char32_t r, const CodePointRange& range) { return r < range.first; });
  if (it == kPrintableRanges) return false;
  --it;
  return rune <= it->last;
}

static void appendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%s%0*x", prefix, digits, value);
  out += buffer;
}

// Writes the escape form of one character (or invalid byte) as quote() does.
static void appendEscaped(std::string& out, char32_t rune, bool valid, unsigned char rawByte) {
  if (!valid) {
    appendHex(out, "\\x", rawByte, 2);
    return;
  }
  switch (rune) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (rune < 0x20 || rune == 0x7F) {
    appendHex(out, "\\x", static_cast<unsigned>(rune), 2);
  } else if (rune < 0x10000) {
    appendHex(out, "\\u", static_cast<unsigned>(rune), 4);
  } else {
    appendHex(out, "\\U", static_cast<unsigned>(rune), 8);
  }
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    DecodedRune r = decodeRune(text, pos);
    if (r.valid && (r.rune == '"' || r.rune == '\\')) {
      out += '\\';
      out += static_cast<char>(r.rune);
    } else if (r.valid && isPrintable(r.rune)) {
      out.append(text.substr(pos, r.size));
    } else {
      // The raw byte is passed along because an invalid sequence is shown by its byte, not by a
      // code point.
      appendEscaped(out, r.rune, r.valid, static_cast<unsigned char>(text[pos]));
    }
    pos += r.size;
  }
  out += '"';
  return out;
}

// Line breaks include U+0085 (among the C1 controls), and U+2028 and U+2029,
// which many terminals, pagers and editors break a line at.
static bool isTerminalHazard(char32_t rune) {
  return rune < 0x20 || (rune >= 0x7F && rune <= 0x9F) || rune == 0x2028 || rune == 0x2029 ||
         (rune >= 0x202A && rune <= 0x202E) ||
         (rune >= 0x2066 && rune <= 0x2069);
}

std::string displaySafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    DecodedRune r = decodeRune(text, pos);
    // Printability is not consulted here: U+200B, for one, stays as it is.
    if (r.valid && !isTerminalHazard(r.rune)) {
      out.append(text.substr(pos, r.size));
    } else {
      appendEscaped(out, r.rune, r.valid, static_cast<unsigned char>(text[pos]));
    }
    pos += r.size;
  }
  return out;
}

}  // namespace morra::util
