#pragma once
// One Bitcoin block header: its 80 bytes read into fields, its hash, the
// two ways messages write a hash, and its proof of work against its own
// nBits.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morra::verify {

inline constexpr std::size_t kBlockHeaderSize = 80;

using BlockHash = std::array<unsigned char, 32>;  // internal byte order

struct BlockHeader {
  std::uint32_t version = 0;
  BlockHash prev{};
  BlockHash merkleRoot{};
  std::uint32_t time = 0;
  std::uint32_t bits = 0;
  std::uint32_t nonce = 0;
};
BlockHeader parseBlockHeader(std::span<const unsigned char, kBlockHeaderSize> raw);
// SHA-256 twice over the 80 bytes.
BlockHash blockHash(std::span<const unsigned char, kBlockHeaderSize> raw);
// Display order (bytes reversed), lower-case hex.
std::string displayHash(const BlockHash& hash);
// The hash of 64 hex digits (either case) in display order; none when the
// text is anything else.
std::optional<BlockHash> parseDisplayHash(std::string_view text);
// The first four and the last four digits of a display hash: "0000…8201".
std::string shortBlockHash(std::string_view displayHex);
// The proof-of-work finding of one header, empty when it holds: its nBits
// well formed and within the limit, its hash at most their target.
std::string proofOfWorkFault(const BlockHash& hash, std::uint32_t bits);

}  // namespace morra::verify
