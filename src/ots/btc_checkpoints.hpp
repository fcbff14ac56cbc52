#pragma once
// The pinned checkpoints: the last block of every difficulty epoch of the
// main chain up to a fixed height, compiled in (btc_checkpoints.cpp, made
// by tools/gen_btc_checkpoints.py).
#include <cstdint>
#include <span>

namespace morra::verify {

// One difficulty epoch of the main chain: its last block's height and hash,
// its nBits, and the times of its first and last block.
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

}  // namespace morra::verify
