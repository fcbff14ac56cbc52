// Durations in Go's text form, and RFC 3339 times written and parsed.
#include <gtest/gtest.h>

#include "util/time.hpp"

namespace morra::util {
namespace {

// The value picks the form: below one second a single unit is used (ns, µs or ms), and from one
// second on the text is built from hours, minutes and seconds. 3725250000000 ns is 3725.25 s,
// which is 1h, 2m and 5.25s. Once a larger unit appears, the smaller ones stay even at zero
// ("1h0m0s"), while trailing zeros of a fraction are dropped.
TEST(Duration, GoTextForm) {
  struct Case {
    std::int64_t ns;
    const char* want;
  };
  const Case cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {500000000, "500ms"},
      {1500000, "1.5ms"},
      {250000, "250\xc2\xb5s"},
      {1000000000, "1s"},
      {1500000000, "1.5s"},
      {90000000000, "1m30s"},
      {3600000000000, "1h0m0s"},
      {3725250000000, "1h2m5.25s"},
      {-1500000, "-1.5ms"},
      {1000000001, "1.000000001s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(formatDuration(c.ns), c.want);
  }
}

TEST(Time, FormatsRFC3339AndDisplay) {
  // A default Instant is the first moment of year 1, not the Unix epoch.
  EXPECT_EQ(formatRFC3339Nano(Instant{}), "0001-01-01T00:00:00Z");
  EXPECT_EQ(formatRFC3339Seconds(Instant{}), "0001-01-01T00:00:00Z");
  EXPECT_EQ(formatDisplayUTC(Instant{}), "0001-01-01 00:00:00 UTC");
  Instant t = instantFromUnix(1786442400, 120000000);  // 2026-08-11T10:00:00.12Z
  EXPECT_EQ(formatRFC3339Nano(t), "2026-08-11T10:00:00.12Z");
  EXPECT_EQ(formatRFC3339Seconds(t), "2026-08-11T10:00:00Z");
  EXPECT_EQ(formatDisplayUTC(t), "2026-08-11 10:00:00 UTC");
  // The leap day of a century year, with a single nanosecond that needs all nine digits.
  EXPECT_EQ(formatRFC3339Nano(instantFromUnix(951782400, 1)), "2000-02-29T00:00:00.000000001Z");
}

TEST(Time, ParsesRFC3339) {
  auto base = parseRFC3339("2026-08-11T10:00:00Z");
  ASSERT_TRUE(base);
  EXPECT_EQ(*base, instantFromUnix(1786442400, 0));
  auto offset = parseRFC3339("2026-08-11T12:00:00.5+02:00");
  ASSERT_TRUE(offset);
  // 12:00 at +02:00 is 10:00 UTC, so only the half second separates it from base.
  EXPECT_EQ(*offset, instantFromUnix(1786442400, 500000000));
  EXPECT_EQ(*parseRFC3339("2026-08-11T09:30:00-00:30"), *base);
  // Each text breaks the form in one way, such as a day that does not exist, hour 24, a point
  // without digits or an offset without its colon.
  for (const char* bad : {"", "2026-08-11", "2026-08-11 10:00:00Z", "2026-08-11T10:00:00", "2026-02-30T10:00:00Z",
                          "2026-08-11T24:00:00Z", "2026-08-11T10:00:00.Z", "2026-08-11T10:00:00+0200",
                          "2026-08-11T10:00:00Zjunk", "2026-08-11t10:00:00z"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseRFC3339(bad));
  }
}

}  // namespace
}  // namespace morra::util
