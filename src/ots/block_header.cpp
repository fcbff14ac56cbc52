/*
 * Turns a raw header into fields and a hash, and judges that hash against the target its nBits
 * encode. Callers pass the same 80 bytes to parseBlockHeader and blockHash, then the hash and the
 * parsed bits to proofOfWorkFault. Hashes stay in internal order throughout; only text uses the
 * reversed one.
 */
#include "ots/block_header.hpp"

#include <algorithm>

#include "ots/btc_target.hpp"
#include "util/hex.hpp"
#include "util/sha256.hpp"

namespace morra::verify {
namespace {

std::uint32_t readLE32(const unsigned char* p) {
  // Each byte is widened before its shift, since a promoted int could not hold a top byte of 0x80
  // or more moved up 24 bits. Bytes ff ff 00 1d give 0x1d00ffff.
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

BlockHeader parseBlockHeader(std::span<const unsigned char, kBlockHeaderSize> raw) {
  BlockHeader header;
  header.version = readLE32(raw.data());
  std::copy(raw.begin() + 4, raw.begin() + 36, header.prev.begin());
  std::copy(raw.begin() + 36, raw.begin() + 68, header.merkleRoot.begin());
  header.time = readLE32(raw.data() + 68);
  header.bits = readLE32(raw.data() + 72);
  header.nonce = readLE32(raw.data() + 76);
  return header;
}

BlockHash blockHash(std::span<const unsigned char, kBlockHeaderSize> raw) {
  std::string once = util::sha256(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
  // The second round takes the raw digest, not its hex; the copy below needs exactly 32 bytes to
  // fit hash.
  std::string twice = util::sha256(once);
  BlockHash hash;
  std::copy(twice.begin(), twice.end(), hash.begin());
  return hash;
}

std::string displayHash(const BlockHash& hash) {
  return util::hexLower(std::string(hash.rbegin(), hash.rend()));
}

std::string shortBlockHash(std::string_view displayHex) {
  if (displayHex.size() <= 8) return std::string(displayHex);
  return std::string(displayHex.substr(0, 4)) + "…" + std::string(displayHex.substr(displayHex.size() - 4));
}

std::string proofOfWorkFault(const BlockHash& hash, std::uint32_t bits) {
  CompactTarget compact = decodeCompact(bits);
  if (compact.negative || compact.overflow || compact.target.isZero()) {
    return "nBits " + hexOfBits(bits) + " are not a valid target";
  }
  if (compact.target > powLimit()) return "nBits " + hexOfBits(bits) + " exceed the limit 0x1d00ffff";
  // The last byte of the hash weighs most; a hash equal to the target passes.
  if (Uint256::fromLittleEndian(hash) > compact.target) {
    return "hash above the target of its nBits " + hexOfBits(bits);
  }
  return "";
}

std::optional<BlockHash> parseDisplayHash(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  auto bytes = util::decodeHex(text);
  if (!bytes) return std::nullopt;
  BlockHash hash;
  // The first two digits land in hash[31], undoing displayHash; the length check above keeps 31 -
  // i in range.
  for (std::size_t i = 0; i < 32; ++i) hash[i] = static_cast<unsigned char>((*bytes)[31 - i]);
  return hash;
}

}  // namespace morra::verify
