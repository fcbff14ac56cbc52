#pragma once
// Bitcoin block headers checked by proof of work: a file of raw headers is
// cut into runs of linked headers, each run is placed at its heights by a
// pinned or given checkpoint, and every header of a placed run must meet the
// consensus rules on work and difficulty. The blocks at the heights a caller
// asks for come back with their Merkle root, hash, time and depth.
//
// The file is read twice as a stream; no header is kept, only a record per
// run and the blocks asked for.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace morra::verify {

inline constexpr std::uint64_t kBlocksPerEpoch = 2016;
inline constexpr std::uint32_t kPowLimitBits = 0x1d00ffff;
inline constexpr std::uint64_t kDefaultMinDepth = 6;
inline constexpr std::size_t kBlockHeaderSize = 80;
// A file cut into more runs than this is refused (each run is remembered).
inline constexpr std::uint64_t kMaxHeaderRuns = 100000;

// One difficulty epoch of the main chain, compiled in (btc_checkpoints.cpp,
// generated): its last block's height and hash, its nBits, and the times of
// its first and last block.
struct PinnedEpoch {
  std::uint64_t lastHeight;
  const char* lastHash;  // display order, lower-case hex
  std::uint32_t bits;
  std::uint32_t firstTime;
  std::uint32_t lastTime;
};
// Epochs 0, 1, ... in order.
std::span<const PinnedEpoch> pinnedEpochs();
// The time of the first block after the last pinned epoch.
std::uint32_t pinnedNextEpochFirstTime();

// An unsigned 256-bit number, 32-bit limbs, least significant first.
struct Uint256 {
  std::array<std::uint32_t, 8> limb{};

  static Uint256 fromLittleEndian(std::span<const unsigned char, 32> bytes);
  bool isZero() const;
  unsigned bitLength() const;
  Uint256& multiply(std::uint32_t factor);  // modulo 2^256
  Uint256& divide(std::uint32_t divisor);   // divisor > 0
  Uint256& shiftRight(unsigned bits);
  Uint256& shiftLeft(unsigned bits);
  std::string hex() const;  // 64 lower-case digits, most significant first
  friend bool operator==(const Uint256&, const Uint256&) = default;
  friend std::strong_ordering operator<=>(const Uint256& a, const Uint256& b);
};

// nBits decoded as Bitcoin Core's arith_uint256::SetCompact does.
struct CompactTarget {
  Uint256 target;
  bool negative = false;
  bool overflow = false;
};
CompactTarget decodeCompact(std::uint32_t bits);
// The compact form of a target (arith_uint256::GetCompact, non-negative).
std::uint32_t encodeCompact(const Uint256& target);
// The target of kPowLimitBits.
const Uint256& powLimit();
// The nBits of the epoch after one with these nBits whose first and last
// block have these times: the timespan clamped to a quarter and four times
// two weeks, the target scaled by it, capped at the limit, in compact form.
std::uint32_t nextEpochBits(std::uint32_t bits, std::int64_t firstTime, std::int64_t lastTime);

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
// The first four and the last four digits of a display hash: "0000…8201".
std::string shortBlockHash(std::string_view displayHex);
// The proof-of-work finding of one header, empty when it holds: its nBits
// well formed and within the limit, its hash at most their target.
std::string proofOfWorkFault(const BlockHash& hash, std::uint32_t bits);

struct ChainCheckpoint {
  std::uint64_t height = 0;
  std::string hash;  // display order, lower-case hex
};
// The --btc-checkpoint values "height:hash" (display order). Errors:
// "--btc-checkpoint "V": want height:blockhash", "--btc-checkpoint "V":
// contradicts the pinned checkpoint H:HASH", "--btc-checkpoint "V":
// contradicts --btc-checkpoint "W"".
Result<std::vector<ChainCheckpoint>> parseCheckpoints(const std::vector<std::string>& values);

struct ChainOptions {
  std::vector<ChainCheckpoint> checkpoints;  // given ones, beside the pinned
  std::uint64_t minDepth = kDefaultMinDepth;
  std::set<std::uint64_t> heights;  // the blocks to keep
};

struct ChainBlock {
  std::string merkleRoot;  // internal byte order, lower-case hex
  std::string hash;        // display order, lower-case hex
  std::uint32_t time = 0;  // Unix seconds, as the header states
  std::uint64_t headersOnTop = 0;
  // Its run holds a checkpoint at or above it, or minDepth headers on top.
  bool confirmed = false;
};

struct ChainCheck {
  // The asked-for heights held by runs that are anchored and keep the rules.
  std::map<std::uint64_t, ChainBlock> blocks;
  // Headers that break the rules; their runs give no blocks.
  std::vector<std::string> failures;
  // Runs linked to no checkpoint; they give no blocks.
  std::vector<std::string> notes;
};

// Errors (the input is unusable): "read btc-chain: ...", "btc-chain: PATH:
// line N: not a block header (want 160 hex digits)", "btc-chain: PATH: size
// N is not a multiple of 80 bytes", "btc-chain: PATH: no block headers",
// "btc-chain: PATH: block HASH is checkpoint H but stands at height M",
// "btc-chain: PATH: two headers for block H", "btc-chain: PATH: more than
// 100000 runs of linked headers".
Result<ChainCheck> checkChainFile(const std::string& path, const ChainOptions& options);
// The same on bytes held in memory, named displayPath in messages.
Result<ChainCheck> checkChainBytes(std::string_view bytes, const std::string& displayPath,
                                   const ChainOptions& options);

}  // namespace morra::verify
