// UTF-8: padding by code points, validity and repair.
#include <gtest/gtest.h>

#include <string>

#include "util/utf8.hpp"

namespace morra::util {
namespace {

// Width counts code points, not bytes: two é take four bytes but fill two columns, so width 3 adds
// one space. An invalid byte counts as one.
TEST(Utf8, PadsByCodePointsAndNeverCuts) {
  EXPECT_EQ(padRight("abc", 5), "abc  ");
  EXPECT_EQ(padRight("\xc3\xa9\xc3\xa9", 3), "\xc3\xa9\xc3\xa9 ");
  EXPECT_EQ(padRight("\xff", 2), "\xff ");
  EXPECT_EQ(padRight("longer than width", 4), "longer than width");
}

TEST(Utf8, ValidityAndRepair) {
  struct Case {
    std::string text;
    bool valid;
    std::string repaired;
  };
  // Repair replaces byte by byte, not sequence by sequence: the three bytes of the surrogate give
  // three U+FFFD, and the valid text around a bad byte is kept.
  const Case cases[] = {
      {"", true, ""},
      {"plain ascii", true, "plain ascii"},
      {"\xc3\xa9\xe2\x9c\x93\xf0\x9f\x98\x80", true, "\xc3\xa9\xe2\x9c\x93\xf0\x9f\x98\x80"},
      {"a\xff" "b", false, "a\xef\xbf\xbd" "b"},
      {"\xc3", false, "\xef\xbf\xbd"},                         // cut short
      {"\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd"},         // overlong
      {"\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"ok \xc3\xa9 then \x80", false, "ok \xc3\xa9 then \xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isValidUtf8(c.text), c.valid);
    EXPECT_EQ(toValidUtf8(c.text), c.repaired);
  }
}

}  // namespace
}  // namespace morra::util
