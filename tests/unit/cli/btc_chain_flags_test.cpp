// The values of --btc-checkpoint: height:blockhash, and no contradiction of
// a pinned checkpoint or of another value.
#include <gtest/gtest.h>

#include "cli/btc_chain_flags.hpp"

namespace morra::verify {
namespace {

const std::string kHash824543 = "00000000000000000001595b16989798f8997d89ac778ccc7d0d6c7e88ab4ec9";
const std::string kStaleHash = "0000000000000000000365e705dbbea406f6e383f510d400fa23e40eae71e056";
const std::string kMainHash823226 = "00000000000000000000f8e595044e239134782ef796f0454a1cac9efaef2cbd";

// A checkpoint can contradict in two ways: another hash at a known height, or a known hash at
// another height, as with 824000 and the hash pinned at 824543. Both messages name the pinned
// pair. When two given values clash, the later one is refused and the earlier one is quoted as the
// reason.
TEST(HeaderChain, GivenCheckpoints) {
  struct Case {
    std::vector<std::string> values;
    std::string error;  // empty: accepted
  } cases[] = {
      {{"900000:" + kStaleHash}, ""},
      {{"824543:" + kHash824543}, ""},  // the same as the pinned one
      {{"824543"}, "--btc-checkpoint \"824543\": want height:blockhash"},
      {{"x:" + kStaleHash}, "--btc-checkpoint \"x:" + kStaleHash + "\": want height:blockhash"},
      {{"824543:" + kStaleHash},
       "--btc-checkpoint \"824543:" + kStaleHash + "\": contradicts the pinned checkpoint 824543:" + kHash824543},
      {{"824000:" + kHash824543},
       "--btc-checkpoint \"824000:" + kHash824543 + "\": contradicts the pinned checkpoint 824543:" + kHash824543},
      {{"900000:" + kStaleHash, "900000:" + kMainHash823226},
       "--btc-checkpoint \"900000:" + kMainHash823226 + "\": contradicts --btc-checkpoint \"900000:" + kStaleHash +
           "\""},
  };
  for (const Case& c : cases) {
    // The last value labels the case because it is the one refused where there are two.
    SCOPED_TRACE(c.values.back());
    auto parsed = cli::parseCheckpoints(c.values);
    // Compares the full message, so a value refused for another reason than the expected one fails
    // too.
    EXPECT_EQ(parsed ? "" : parsed.error().message, c.error);
  }
}

}  // namespace
}  // namespace morra::verify
