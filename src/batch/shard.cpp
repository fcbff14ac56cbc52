/*
 * Hashes a key's bytes for Shard::keeps.
 */
#include "batch/shard.hpp"

namespace morra::batch {

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : bytes) {
    // Without the cast, a byte from 0x80 up could sign-extend into the upper bits.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace morra::batch
