#pragma once
// The part of a batch run's inputs one process takes, chosen by a hash of
// each input's key (Input::shardKey), so that several processes split one
// archive between them without talking to each other.
#include <cstdint>
#include <string_view>

namespace morra::batch {

// FNV-1a of 64 bits over bytes: offset basis 14695981039346656037, prime
// 1099511628211, each byte XORed in before the multiplication (mod 2^64).
std::uint64_t fnv1a64(std::string_view bytes);

// The part of the inputs one run takes: those whose key hashes to index
// modulo count. Keys are fixed per input (not per run), so the shards of
// one count are disjoint, cover every input, and a new input moves no other.
struct Shard {
  std::uint64_t index = 0;
  std::uint64_t count = 1;
  bool keeps(std::string_view key) const { return fnv1a64(key) % count == index; }
};

}  // namespace morra::batch
