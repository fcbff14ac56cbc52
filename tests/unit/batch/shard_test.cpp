// The shard rule of a batch run: FNV-1a over the input's key, and shards of
// one count that are disjoint and cover every key.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "batch/shard.hpp"

namespace morra::batch {
namespace {

TEST(BatchShard, FnvOfKnownTexts) {
  // The published FNV-1a 64 test values.
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
}

// The shards of one count are disjoint and cover every key; a key stays in
// its shard whatever other keys exist.
TEST(BatchShard, DisjointAndCovering) {
  for (std::uint64_t count : {1u, 2u, 3u, 7u}) {
    std::vector<int> owners(500, 0);
    for (std::uint64_t index = 0; index < count; ++index) {
      const Shard shard{index, count};
      for (int i = 0; i < 500; ++i) owners[static_cast<std::size_t>(i)] += shard.keeps("box/capture-" + std::to_string(i) + ".zip");
    }
    for (int owner : owners) EXPECT_EQ(owner, 1) << count << " shards";
  }
}

}  // namespace
}  // namespace morra::batch
