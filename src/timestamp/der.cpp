/*
 * Reads and writes ASN.1 elements as tag, length and content. Reader and readSingle accept strict
 * DER headers only, while normaliseBER takes the looser BER forms and rewrites them with definite,
 * minimal lengths. Both paths go through readHeader, whose strict flag makes the difference, and
 * what is written gets its length from appendLength. Malformed input comes back as an error
 * result.
 */
#include "timestamp/der.hpp"

#include <cstdint>

namespace morra::verify::der {
namespace {

// The identifier is a view into the input, so a header must not outlive the bytes it was read
// from.
struct Header {
  std::string_view identifier;
  std::size_t headerSize = 0;  // identifier and length bytes
  std::size_t length = 0;      // content length; unused when indefinite
  bool indefinite = false;
};

// Reads the identifier and length at the start of in. strict demands DER:
// no indefinite and no over-long lengths.
Result<Header> readHeader(std::string_view in, bool strict) {
  Header h;
  if (in.empty()) return fail("asn1: syntax error: data truncated");
  std::size_t pos = 1;
  // Low five bits all set mean that the tag number follows in further bytes; otherwise the
  // identifier is this single byte.
  if ((static_cast<std::uint8_t>(in[0]) & 0x1f) == 0x1f) {
    // High tag number: continuation bytes with the top bit set, then one without.
    for (;;) {
      if (pos >= in.size()) return fail("asn1: syntax error: data truncated");
      if (pos > kMaxTagBytes) return fail("asn1: syntax error: tag number too large");
      std::uint8_t b = static_cast<std::uint8_t>(in[pos++]);
      if ((b & 0x80) == 0) break;
    }
  }
  h.identifier = in.substr(0, pos);
  if (pos >= in.size()) return fail("asn1: syntax error: data truncated");
  std::uint8_t first = static_cast<std::uint8_t>(in[pos++]);
  if (first < 0x80) {
    h.length = first;
  } else if (first == 0x80) {
    if (strict) return fail("asn1: syntax error: indefinite length found (not DER)");
    // Bit 0x20 marks a constructed element. Only such an element can have an indefinite length,
    // because its end is found by reading its children.
    if ((static_cast<std::uint8_t>(in[0]) & 0x20) == 0) {
      return fail("asn1: syntax error: indefinite length on a primitive element");
    }
    h.indefinite = true;
  } else {
    // Long form: the low seven bits count the length bytes that follow, most significant first. 82
    // 01 00 has count 2 and gives length 256.
    std::size_t count = first & 0x7f;
    if (count > kMaxLengthBytes) return fail("asn1: structure error: length too large");
    if (in.size() - pos < count) return fail("asn1: syntax error: data truncated");
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<std::uint8_t>(in[pos + i]);
    // DER wants the shortest form, so 81 05 fails because 05 alone would do, and 82 00 90 fails
    // for its leading zero. The count is at least 1 here, so in[pos] exists.
    if (strict && (static_cast<std::uint8_t>(in[pos]) == 0 || length < 0x80)) {
      return fail("asn1: structure error: non-minimal length");
    }
    pos += count;
    h.length = static_cast<std::size_t>(length);
  }
  h.headerSize = pos;
  // Comparing with the bytes left, rather than adding length to pos, cannot overflow. Past this
  // check, callers can cut the content out of the input without testing its size again.
  if (!h.indefinite && h.length > in.size() - pos) return fail("asn1: syntax error: data truncated");
  return h;
}

// Writes the minimal form. The bytes are gathered lowest first and emitted in reverse: 300 is
// collected as 2c 01 and written as 82 01 2c.
void appendLength(std::string& out, std::size_t length) {
  if (length < 0x80) {
    out += static_cast<char>(length);
    return;
  }
  char bytes[sizeof(std::size_t)];
  int count = 0;
  for (std::size_t v = length; v != 0; v >>= 8) bytes[count++] = static_cast<char>(v & 0xff);
  out += static_cast<char>(0x80 | count);
  while (count > 0) out += bytes[--count];
}

bool isEndOfContents(std::string_view in) { return in.size() >= 2 && in[0] == 0 && in[1] == 0; }

// The BER-to-DER rewriter. Each call reads one element from the front of in,
// appends its DER form to out and returns the number of input bytes taken.
class Normaliser {
 public:
  Result<std::size_t> element(std::string_view in, std::string& out, int depth) {
    // Each level of nesting is one recursive call, so this limit also bounds the stack depth.
    if (depth > kMaxNesting) return fail("asn1: structure error: nesting too deep");
    auto header = readHeader(in, /*strict=*/false);
    if (!header) return Unexpected(header.error());
    const std::uint8_t tag = static_cast<std::uint8_t>(in[0]);
    // A primitive element keeps its identifier and content, and only its length is rewritten: 04
    // 81 01 aa becomes 04 01 aa.
    if ((tag & 0x20) == 0) {
      out += header->identifier;
      appendLength(out, header->length);
      out += in.substr(header->headerSize, header->length);
      return header->headerSize + header->length;
    }
    const bool mergeOctets = tag == (kOctetString | 0x20);
    std::string content;
    std::size_t taken = 0;
    auto children = [&](std::string_view body) -> Result<std::size_t> {
      std::size_t pos = 0;
      for (;;) {
        std::string_view rest = body.substr(pos);
        if (header->indefinite) {
          // Tested before a child is read, since 00 00 would otherwise parse as an empty element
          // with tag 0. The two marker bytes count as taken, so the parent resumes after them.
          if (isEndOfContents(rest)) return pos + 2;
          if (rest.empty()) return fail("asn1: syntax error: missing end-of-contents");
        } else if (rest.empty()) {
          return pos;
        }
        std::string child;
        auto used = element(rest, child, depth + 1);
        if (!used) return Unexpected(used.error());
        if (mergeOctets) {
          // Segments of a constructed OCTET STRING are OCTET STRINGs themselves;
          // after normalising they are primitive, so their content follows the header.
          auto segment = readHeader(child, /*strict=*/true);
          if (!segment || static_cast<std::uint8_t>(child[0]) != kOctetString) {
            return fail("asn1: structure error: constructed OCTET STRING holds another type");
          }
          content += child.substr(segment->headerSize);
        } else {
          content += child;
        }
        pos += *used;
      }
    };
    // With an indefinite length the body runs to the end of the input and the marker decides where
    // it stops; with a definite one the children cannot read beyond the declared length.
    std::string_view body =
        header->indefinite ? in.substr(header->headerSize) : in.substr(header->headerSize, header->length);
    auto used = children(body);
    if (!used) return Unexpected(used.error());
    // Counts input bytes, which can differ from the bytes written: 24 80 04 01 aa 04 01 bb 00 00
    // takes 10 and yields 04 02 aa bb.
    taken = header->headerSize + *used;
    if (mergeOctets) {
      out += static_cast<char>(kOctetString);
    } else {
      out += header->identifier;
    }
    // The children are collected first because their rewritten size, and so this length, is known
    // only once they are all done.
    appendLength(out, content.size());
    out += content;
    return taken;
  }
};

}  // namespace

Result<Element> Reader::next() {
  auto header = readHeader(rest_, /*strict=*/true);
  if (!header) return Unexpected(header.error());
  Element e;
  e.identifier = header->identifier;
  e.content = rest_.substr(header->headerSize, header->length);
  e.whole = rest_.substr(0, header->headerSize + header->length);
  // The reader advances only after a header was read in full, so a failed call leaves it where it
  // was.
  rest_.remove_prefix(e.whole.size());
  return e;
}

Result<Element> Reader::expect(std::uint8_t tag) {
  if (peekTag() != tag || rest_.empty()) return fail("asn1: structure error: tags don't match");
  return next();
}

Result<Element> readSingle(std::string_view input) {
  Reader reader(input);
  auto e = reader.next();
  if (!e) return e;
  if (!reader.empty()) return fail("asn1: syntax error: trailing data");
  return e;
}

Result<std::string> normaliseBER(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  Normaliser normaliser;
  auto used = normaliser.element(input, out, 0);
  if (!used) return Unexpected(used.error());
  // One element must fill the whole input; bytes left after it are an error.
  if (*used != input.size()) return fail("asn1: syntax error: trailing data");
  return out;
}

// Each arc is a run of seven-bit groups, with the top bit set on all but the last byte. 2a 86 48
// gives 42, split into 1.2, then 6 * 128 + 72 = 840, so the text is "1.2.840".
Result<std::string> oidText(std::string_view content) {
  if (content.empty()) return fail("asn1: structure error: empty object identifier");
  std::string text;
  std::uint64_t value = 0;
  bool firstArc = true;
  bool inArc = false;
  for (char c : content) {
    auto b = static_cast<std::uint8_t>(c);
    // A leading 0x80 would add only zero bits, giving the same arc a second encoding.
    if (!inArc && b == 0x80) return fail("asn1: structure error: object identifier not minimally encoded");
    // Tested before the shift, which would otherwise push set bits off the top of the 64-bit
    // value.
    if (value > (UINT64_MAX >> 7)) return fail("asn1: structure error: object identifier arc too large");
    value = (value << 7) | (b & 0x7f);
    inArc = (b & 0x80) != 0;
    if (inArc) continue;
    if (firstArc) {
      // The first subidentifier packs the first two arcs (X.690 8.19.4).
      std::uint64_t first = value < 40 ? 0 : value < 80 ? 1 : 2;
      text = std::to_string(first) + "." + std::to_string(value - first * 40);
      firstArc = false;
    } else {
      text += "." + std::to_string(value);
    }
    value = 0;
  }
  if (inArc) return fail("asn1: syntax error: truncated object identifier");
  return text;
}

// The tag is written as a single byte, so high tag numbers do not fit. Empty content gives just
// the tag and a zero length.
std::string encode(std::uint8_t tag, std::string_view content) {
  std::string out(1, static_cast<char>(tag));
  appendLength(out, content.size());
  out += content;
  return out;
}

}  // namespace morra::verify::der
