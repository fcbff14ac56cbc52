#pragma once
// A small bounds-checked reader of ASN.1 encodings (X.690): strict DER for the
// structures this program walks itself, and a BER-to-DER normaliser for the
// CMS tokens that authorities send in BER.
//
// Grammar of one element (TLV):
//   identifier  one byte; low five bits 11111 start a high tag number that
//               continues in bytes with the top bit set (at most kMaxTagBytes)
//   length      one byte < 0x80 (short form); 0x81..0x84 followed by that many
//               big-endian bytes (long form); 0x80 = indefinite (BER only,
//               constructed only, content ends at the end-of-contents 00 00)
//   content     length bytes
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace morra::verify::der {

// Identifier bytes of the universal and context-specific tags this program
// walks; all of them fit in one byte.
inline constexpr std::uint8_t kInteger = 0x02;
inline constexpr std::uint8_t kBitString = 0x03;
inline constexpr std::uint8_t kOctetString = 0x04;
inline constexpr std::uint8_t kOid = 0x06;
inline constexpr std::uint8_t kUtf8String = 0x0c;
inline constexpr std::uint8_t kPrintableString = 0x13;
inline constexpr std::uint8_t kUtcTime = 0x17;
inline constexpr std::uint8_t kGeneralizedTime = 0x18;
inline constexpr std::uint8_t kSequence = 0x30;
inline constexpr std::uint8_t kSet = 0x31;
inline constexpr std::uint8_t kContext0 = 0xa0;  // [0] constructed
inline constexpr std::uint8_t kContext1 = 0xa1;  // [1] constructed
inline constexpr std::uint8_t kContext0Primitive = 0x80;

// Longer lengths than four bytes would describe more than 4 GiB, far beyond
// any token; they are refused before any arithmetic is done on them.
inline constexpr std::size_t kMaxLengthBytes = 4;
// High tag numbers of more than this many bytes do not occur in the formats read.
inline constexpr std::size_t kMaxTagBytes = 4;
// Real tokens nest about a dozen levels (a certificate's extensions inside the
// token); anything much deeper is hostile and would only cost stack.
inline constexpr int kMaxNesting = 64;

struct Element {
  std::string_view identifier;  // the identifier bytes (one byte for low tags)
  std::string_view content;     // the content bytes
  std::string_view whole;       // identifier, length and content

  // The first identifier byte: class, constructed bit and low tag number.
  std::uint8_t tag() const { return static_cast<std::uint8_t>(identifier.front()); }
  bool constructed() const { return (tag() & 0x20) != 0; }
};

// Reads consecutive DER elements out of a byte span. Definite, minimal
// lengths only; every length is checked against the bytes that are left.
class Reader {
 public:
  explicit Reader(std::string_view input) : rest_(input) {}

  bool empty() const { return rest_.empty(); }
  // The first identifier byte of the next element; 0 at the end.
  std::uint8_t peekTag() const { return rest_.empty() ? 0 : static_cast<std::uint8_t>(rest_.front()); }
  // Reads the next element. Errors: "asn1: ..." texts.
  Result<Element> next();
  // Reads the next element and demands its first identifier byte.
  Result<Element> expect(std::uint8_t tag);

 private:
  std::string_view rest_;
};

// Reads input as exactly one DER element with nothing after it.
Result<Element> readSingle(std::string_view input);

// Rewrites one BER element, which must fill input exactly, as DER lengths:
// indefinite lengths become definite, long lengths minimal, and constructed
// OCTET STRINGs become one primitive OCTET STRING. The order of SET members
// is kept as received (a signature may cover it). Errors: "asn1: ..." texts.
Result<std::string> normaliseBER(std::string_view input);

// The dotted text of an OBJECT IDENTIFIER's content ("1.2.840.113549.1.7.2");
// none when the content is malformed.
Result<std::string> oidText(std::string_view content);

// The identifier, minimal length and content of a new element.
std::string encode(std::uint8_t tag, std::string_view content);

}  // namespace morra::verify::der
