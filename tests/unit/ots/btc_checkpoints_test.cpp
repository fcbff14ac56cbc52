// The pinned checkpoints: the compiled table is the data's
// (tests/data/bitcoin/checkpoints.tsv).
#include <gtest/gtest.h>

#include <sstream>

#include "ots/block_header.hpp"
#include "ots/btc_checkpoints.hpp"
#include "support/bitcoin_headers.hpp"
#include "support/e2e.hpp"

namespace morra::verify {
namespace {

using testing::epochBoundaries;
using testing::headerSpan;
using testing::readTestFile;
using testing::testData;

// The compiled table is checkpoints.tsv, with each epoch's first time.
TEST(PinnedCheckpoints, AreTheTableOfTheData) {
  std::istringstream in(readTestFile(testData("bitcoin/checkpoints.tsv")));
  std::string line;
  std::getline(in, line);
  auto pinned = pinnedEpochs();
  std::size_t i = 0;
  while (std::getline(in, line)) {
    // A data row beyond the end of the compiled table must stop the test here, before pinned[i] is
    // read out of bounds.
    ASSERT_LT(i, pinned.size());
    std::istringstream row(line);
    std::uint64_t height;
    std::string hash, bits;
    row >> height >> hash >> bits;
    EXPECT_EQ(pinned[i].lastHeight, height);
    EXPECT_EQ(pinned[i].lastHash, hash);
    EXPECT_EQ(pinned[i].bits, std::stoul(bits, nullptr, 16));
    // The row gives an epoch's last height; its first block lies 2015 lower, as 824543 - 2015 =
    // 822528.
    EXPECT_EQ(pinned[i].firstTime, parseBlockHeader(headerSpan(epochBoundaries().at(height - 2015))).time);
    ++i;
  }
  // The loop alone would pass if the data ended early, so rows read and table size are both held
  // to 413.
  EXPECT_EQ(i, 413u);
  EXPECT_EQ(pinned.size(), 413u);
  // 413 epochs of 2016 blocks end at 832607, so the next begins at 832608.
  EXPECT_EQ(pinnedNextEpochFirstTime(), parseBlockHeader(headerSpan(epochBoundaries().at(832608))).time);
}

}  // namespace
}  // namespace morra::verify
