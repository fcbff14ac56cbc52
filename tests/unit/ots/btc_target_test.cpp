// The 256-bit target: compact nBits decoded and encoded as Bitcoin Core
// does, and the retarget rule on every real epoch boundary
// (tests/data/bitcoin, see its README).
#include <gtest/gtest.h>

#include <algorithm>

#include "ots/block_header.hpp"
#include "ots/btc_chain.hpp"
#include "ots/btc_target.hpp"
#include "support/bitcoin_headers.hpp"

namespace morra::verify {
namespace {

using testing::epochBoundaries;
using testing::headerSpan;

// Bitcoin Core's own cases of SetCompact and GetCompact.
TEST(CompactBits, DecodeAndEncodeAsBitcoinCore) {
  struct Case {
    std::uint32_t bits;
    const char* target;  // hex without leading zeros
    bool negative;
    bool overflow;
    std::uint32_t encoded;
  } cases[] = {
      {0x00123456, "0", false, false, 0},
      {0x01003456, "0", false, false, 0},
      {0x02000056, "0", false, false, 0},
      {0x01123456, "12", false, false, 0x01120000},
      {0x01fedcba, "7e", true, false, 0x017e0000},
      {0x02123456, "1234", false, false, 0x02123400},
      {0x03123456, "123456", false, false, 0x03123456},
      {0x04123456, "12345600", false, false, 0x04123456},
      {0x04923456, "12345600", true, false, 0x04123456},
      {0x05009234, "92340000", false, false, 0x05009234},
      {0x20123456, "1234560000000000000000000000000000000000000000000000000000000000", false, false, 0x20123456},
      {0xff123456, "", false, true, 0},
      {0x1d00ffff, "ffff0000000000000000000000000000000000000000000000000000", false, false, 0x1d00ffff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    CompactTarget decoded = decodeCompact(c.bits);
    EXPECT_EQ(decoded.negative, c.negative);
    EXPECT_EQ(decoded.overflow, c.overflow);
    if (c.overflow) continue;
    std::string hex = decoded.target.hex();
    hex.erase(0, std::min(hex.find_first_not_of('0'), hex.size() - 1));
    EXPECT_EQ(hex, c.target);
    EXPECT_EQ(encodeCompact(decoded.target), c.encoded);
  }
}

// The rule gives the nBits of every real first block of an epoch from the
// epoch before: the clamp at 68544, the cap at the limit up to 30240.
TEST(Retarget, EveryRealBoundary) {
  const auto& headers = epochBoundaries();
  ASSERT_EQ(headers.size(), 827u);
  int boundariesChecked = 0;
  for (std::uint64_t k = 1; k <= 413; ++k) {
    SCOPED_TRACE(k * kBlocksPerEpoch);
    BlockHeader first = parseBlockHeader(headerSpan(headers.at((k - 1) * kBlocksPerEpoch)));
    BlockHeader last = parseBlockHeader(headerSpan(headers.at(k * kBlocksPerEpoch - 1)));
    BlockHeader next = parseBlockHeader(headerSpan(headers.at(k * kBlocksPerEpoch)));
    ASSERT_EQ(first.bits, last.bits);
    EXPECT_EQ(nextEpochBits(last.bits, first.time, last.time), next.bits);
    EXPECT_EQ(proofOfWorkFault(blockHash(headerSpan(headers.at(k * kBlocksPerEpoch))), next.bits), "");
    ++boundariesChecked;
  }
  EXPECT_EQ(boundariesChecked, 413);
  EXPECT_EQ(nextEpochBits(0x1c05a3f4, 0, 289434), 0x1c0168fdu);   // a quarter at most
  EXPECT_EQ(nextEpochBits(0x1d00ffff, 0, 1022578), 0x1d00d86au);  // the first change
  EXPECT_EQ(nextEpochBits(0x1d00ffff, 0, 1209600 * 2), 0x1d00ffffu);  // capped at the limit
}

}  // namespace
}  // namespace morra::verify
