/*
 * Turns the attributes of a certificate subject into display text. textOf first brings a value to
 * a byte string of text or reports that it is no string. formatDistinguishedName then goes over
 * the subject once for each named type, in table order, and once more backwards for the other
 * attributes, collecting finished elements that it joins with commas at the end. The two short
 * lookups at the bottom use the same textOf, so they agree with the long form on what counts as
 * text.
 */
#include "timestamp/dn_text.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "timestamp/der.hpp"
#include "util/hex.hpp"
#include "util/utf8.hpp"

namespace morra::verify {
namespace {

// Universal tags of the string types a name value may carry.
constexpr int kTagUtf8 = 12;
constexpr int kTagNumeric = 18;
constexpr int kTagPrintable = 19;
constexpr int kTagT61 = 20;
constexpr int kTagIa5 = 22;
constexpr int kTagVisible = 26;
constexpr int kTagUniversal = 28;
constexpr int kTagBmp = 30;

struct NamedType {
  std::string_view oid;
  std::string_view name;
};

// The fixed output order, most specific first.
constexpr std::array<NamedType, 9> kNamedTypes = {{
    {"2.5.4.5", "SERIALNUMBER"},
    {"2.5.4.3", "CN"},
    {"2.5.4.11", "OU"},
    {"2.5.4.10", "O"},
    {"2.5.4.17", "POSTALCODE"},
    {"2.5.4.9", "STREET"},
    {"2.5.4.7", "L"},
    {"2.5.4.8", "ST"},
    {"2.5.4.6", "C"},
}};

bool isNamedType(std::string_view oid) {
  for (const NamedType& t : kNamedTypes) {
    if (t.oid == oid) return true;
  }
  return false;
}

// Code units of a fixed width, big-endian, as UTF-8; none when the length is
// not a multiple of the width or a unit is no scalar value.
std::optional<std::string> decodeWide(std::string_view bytes, std::size_t width) {
  // An empty value passes this test and gives empty text, not none.
  if (bytes.size() % width != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += width) {
    char32_t unit = 0;
    // The cast to an unsigned byte matters: a plain char of 0x80 or more could be negative and
    // would set all the upper bits. The bytes 00 e9 give 0xe9.
    for (std::size_t j = 0; j < width; ++j) unit = (unit << 8) | static_cast<std::uint8_t>(bytes[i + j]);
    // A high surrogate followed by a low one makes a single character: d83d de00 gives 0x10000 +
    // (0x3d << 10) + 0x200 = 0x1f600. The size test keeps the read of the second unit inside the
    // value, and the extra step of 2 makes the loop pass over it.
    if (width == 2 && unit >= 0xd800 && unit < 0xdc00 && i + 4 <= bytes.size()) {
      char32_t low = (static_cast<std::uint8_t>(bytes[i + 2]) << 8) | static_cast<std::uint8_t>(bytes[i + 3]);
      if (low >= 0xdc00 && low < 0xe000) {
        unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
        i += 2;
      }
    }
    // Surrogates still here have no partner, or came as four-byte units; either way the whole
    // value is refused, not just the character.
    if ((unit >= 0xd800 && unit < 0xe000) || unit > 0x10ffff) return std::nullopt;
    util::appendUtf8(out, unit);
  }
  return out;
}

// The value as text; none for a value that is no string.
std::optional<std::string> textOf(const NameAttribute& a) {
  switch (a.tag) {
    case kTagUtf8:
    case kTagNumeric:
    case kTagPrintable:
    case kTagT61:
    case kTagIa5:
    case kTagVisible:
      // These bytes are passed on as received, without conversion, so the text may be invalid
      // UTF-8; reencode tests for that.
      return a.value;
    case kTagBmp:
      return decodeWide(a.value, 2);
    case kTagUniversal:
      return decodeWide(a.value, 4);
    default:
      return std::nullopt;
  }
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    util::DecodedRune r = util::decodeRune(text, pos);
    if (!r.valid) return false;
    pos += r.size;
  }
  return true;
}

// The characters a PrintableString may hold, without '*' and '&'.
bool isPrintableChar(char c) {
  // The two punctuation ranges cover ' ( ) and + , - . / in ASCII order; '*' lies between them and
  // '&' just before the first.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c >= '\'' && c <= ')') ||
         (c >= '+' && c <= '/') || c == ' ' || c == ':' || c == '=' || c == '?';
}

// The DER of a text value re-encoded as PrintableString or UTF8String; none
// when the text is not valid UTF-8 either.
std::optional<std::string> reencode(std::string_view text) {
  // Empty text counts as printable and becomes 13 00.
  bool printable = true;
  for (char c : text) printable = printable && isPrintableChar(c);
  if (printable) return der::encode(der::kPrintableString, text);
  if (!isValidUtf8(text)) return std::nullopt;
  return der::encode(der::kUtf8String, text);
}

std::string escapeValue(std::string_view value) {
  std::string out;
  for (std::size_t pos = 0; pos < value.size();) {
    util::DecodedRune r = util::decodeRune(value, pos);
    bool escape = false;
    switch (r.rune) {
      case ',':
      case '+':
      case '"':
      case '\\':
      case '<':
      case '>':
      case ';':
        escape = true;
        break;
      case ' ':
        // pos is a byte offset, which is enough to find the last character because a space is one
        // byte long. The loop runs only for a non-empty value, so size() - 1 cannot wrap.
        escape = pos == 0 || pos == value.size() - 1;
        break;
      case '#':
        escape = pos == 0;
        break;
      default:
        break;
    }
    if (escape) out += '\\';
    util::appendUtf8(out, r.rune);
    pos += r.size;
  }
  return out;
}

}  // namespace

std::string formatDistinguishedName(const std::vector<NameAttribute>& subject) {
  std::vector<std::string> elements;
  // With the types as the outer loop, the output order comes from the table; the order in the
  // certificate only decides the order of values within one type.
  for (const NamedType& type : kNamedTypes) {
    const bool singleValued = type.name == "CN" || type.name == "SERIALNUMBER";
    std::vector<std::string> values;
    for (const NameAttribute& a : subject) {
      if (a.oid != type.oid) continue;
      auto text = textOf(a);
      // This comes before the clearing below, so a later CN that is no string does not displace an
      // earlier one that is.
      if (!text) continue;
      if (singleValued) values.clear();
      values.push_back(*text);
    }
    // Only the last CN is left in values by now, so an empty last CN removes the element even if
    // an earlier one had text. An empty value of another type stays, as in "OU=".
    if (type.name == "CN" && !values.empty() && values.back().empty()) values.clear();
    if (values.empty()) continue;
    std::string element;
    for (const std::string& v : values) {
      // After the first value element holds at least "OU=", so the '+' is placed correctly even
      // when that value was empty.
      if (!element.empty()) element += '+';
      element += std::string(type.name) + "=" + escapeValue(v);
    }
    elements.push_back(std::move(element));
  }
  for (auto it = subject.rbegin(); it != subject.rend(); ++it) {
    if (isNamedType(it->oid)) continue;
    auto text = textOf(*it);
    if (!text) {
      // A value that is no string keeps its own tag and content bytes.
      elements.push_back(it->oid + "=#" + util::hexLower(der::encode(static_cast<std::uint8_t>(it->tag), it->value)));
    } else if (auto encoded = reencode(*text)) {
      // For example, type 1.2.3 with the value a@b gives "1.2.3=#0c03614062": '@' is not
      // printable, so the tag is 0c, followed by length 3 and the bytes.
      elements.push_back(it->oid + "=#" + util::hexLower(*encoded));
    } else {
      elements.push_back(it->oid + "=" + escapeValue(*text));
    }
  }
  std::string out;
  for (const std::string& e : elements) {
    if (!out.empty()) out += ',';
    out += e;
  }
  return out;
}

// Each CN that has text overwrites the one before, so an empty last CN yields an empty name.
std::string commonNameOf(const std::vector<NameAttribute>& subject) {
  std::string name;
  for (const NameAttribute& a : subject) {
    if (a.oid != "2.5.4.3") continue;
    if (auto text = textOf(a)) name = *text;
  }
  return name;
}

// Stops at the first organisation that is a string, even an empty one.
std::string firstOrganizationOf(const std::vector<NameAttribute>& subject) {
  for (const NameAttribute& a : subject) {
    if (a.oid != "2.5.4.10") continue;
    if (auto text = textOf(a)) return *text;
  }
  return "";
}

}  // namespace morra::verify
