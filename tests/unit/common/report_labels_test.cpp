// The small labels that every report shares.
#include <gtest/gtest.h>

#include "common/report_labels.hpp"

namespace morra::verify {
namespace {

// A text of exactly 16 bytes stays whole; at 17 the first 16 are kept and an ellipsis, three bytes
// in UTF-8, marks the cut.
TEST(ShortHash, CutsAfterSixteenBytes) {
  EXPECT_EQ(shortHash(""), "");
  EXPECT_EQ(shortHash("0123456789abcdef"), "0123456789abcdef");
  EXPECT_EQ(shortHash("0123456789abcdef0"), "0123456789abcdef\xe2\x80\xa6");
  EXPECT_EQ(passLabel(true), "PASS");
  EXPECT_EQ(passLabel(false), "FAIL");
}

TEST(TimeStampReport, BoolTag) {
  EXPECT_EQ(boolTag(true, "match", "mismatch"), "match");
  EXPECT_EQ(boolTag(false, "match", "mismatch"), "mismatch");
}

}  // namespace
}  // namespace morra::verify
