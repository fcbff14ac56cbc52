// The value of batch's --shard flag: I/N, and the usage error for the rest.
#include <gtest/gtest.h>

#include "cli/shard_flag.hpp"

namespace morra::cli {
namespace {

TEST(BatchShard, ParsesIOverNAndRefusesTheRest) {
  auto shard = cli::parseShard("3/4");
  ASSERT_TRUE(shard);
  EXPECT_EQ(shard->index, 3u);
  EXPECT_EQ(shard->count, 4u);
  for (const char* bad : {"4/4", "x", "1", "/4", "1/", "-1/4", "1/0", "0/0", "1/4/5", " 1/4", "1/4 ", "a/b",
                          "99999999999999999999/1"}) {
    SCOPED_TRACE(bad);
    auto refused = cli::parseShard(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Usage);
    EXPECT_EQ(refused.error().message.find("--shard \""), 0u) << refused.error().message;
    EXPECT_NE(refused.error().message.find("\": want I/N with 0 <= I < N"), std::string::npos);
  }
}

}  // namespace
}  // namespace morra::cli
