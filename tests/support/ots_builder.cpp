/*
 * Assembles proofs by plain concatenation: length-prefixed pieces nest into operations and
 * attestations, and proofFor puts the file header in front of a finished tree. The pieces are not
 * checked against each other, so a test can put together a malformed tree as easily as a good one.
 */
#include "support/ots_builder.hpp"

#include <algorithm>

#include "util/hex.hpp"
#include "util/sha256.hpp"

namespace morra::testing::ots {

// The explicit length is needed because the text starts with a zero byte, where a C string would
// already end.
std::string magic() { return std::string("\x00OpenTimestamps\x00\x00Proof\x00\xbf\x89\xe2\xe8\x84\xe8\x92\x94", 31); }

std::string header(std::string_view digest, std::uint8_t fileHashOp, std::uint8_t version) {
  return magic() + static_cast<char>(version) + static_cast<char>(fileHashOp) + std::string(digest);
}

std::string proofFor(std::string_view data, std::string_view tree) {
  return header(util::sha256(data)) + std::string(tree);
}

// Low seven bits go first, with the high bit set while more follow: 300 becomes 0xac 0x02. The
// loop runs once even for zero, giving a single 0x00.
std::string varuint(std::uint64_t value) {
  std::string out;
  do {
    auto group = static_cast<unsigned char>(value & 0x7f);
    value >>= 7;
    out += static_cast<char>(value != 0 ? group | 0x80 : group);
  } while (value != 0);
  return out;
}

std::string varbytes(std::string_view bytes) { return varuint(bytes.size()) + std::string(bytes); }

std::string fork() { return "\xff"; }
std::string op(std::uint8_t code) { return std::string(1, static_cast<char>(code)); }
std::string append(std::string_view argument) { return op(kAppend) + varbytes(argument); }
std::string prepend(std::string_view argument) { return op(kPrepend) + varbytes(argument); }

std::string attestation(std::string_view tag, std::string_view payload) {
  return std::string(1, '\0') + std::string(tag) + varbytes(payload);
}
std::string bitcoin(std::uint64_t height) { return attestation(kBitcoinTag, varuint(height)); }
// The URI is length-prefixed twice, as a string and as the payload: nine characters give 0x0a 0x09
// and the text.
std::string pending(std::string_view uri) { return attestation(kPendingTag, varbytes(uri)); }
std::string unknown(std::string_view tag) { return attestation(tag, "payload"); }

std::string headersOn(std::string_view parentDisplayHash, std::size_t count) {
  std::string previous = util::decodeHex(parentDisplayHash).value();
  // Display order is the reverse of the byte order stored inside a header.
  std::reverse(previous.begin(), previous.end());
  std::string out;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string header(80, '\0');
    header[0] = 1;  // version
    header.replace(4, 32, previous);
    header.replace(36, 32, std::string(32, static_cast<char>(0x40 + i % 64)));  // Merkle root
    const std::uint32_t fields[] = {1231500000 + 600 * i, 0x1d00ffff, i};   // time, nBits, nonce
    for (std::size_t f = 0; f < 3; ++f) {
      for (std::size_t b = 0; b < 4; ++b) header[68 + 4 * f + b] = static_cast<char>(fields[f] >> (8 * b));
    }
    out += header;
    // The double hash goes into the next header as it is, without reversal, which links the chain.
    previous = util::sha256(util::sha256(header));
  }
  return out;
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace morra::testing::ots
