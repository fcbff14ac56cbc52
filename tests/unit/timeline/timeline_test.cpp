// The timeline's rules: a capture claimed more than five minutes after its
// token is late, and entries are ordered by their claimed time.
#include <gtest/gtest.h>

#include "support/timeline_entries.hpp"

#include <string>
#include <vector>

#include "timeline/timeline.hpp"

namespace morra::verify {
namespace {

using testing::at;
using testing::entry;

struct LateCase {
  const char* capturedAt;
  const char* tokenTime;  // nullptr: the zero point in time
  bool late;
};

TEST(IsLateClaim, MoreThanFiveMinutesAfterTheToken) {
  const LateCase cases[] = {
      {"2026-11-01T10:10:00Z", "2026-11-01T10:00:00Z", true},
      {"2026-11-01T10:04:00Z", "2026-11-01T10:00:00Z", false},
      {"2026-11-01T10:05:00Z", "2026-11-01T10:00:00Z", false},
      {"2026-11-01T10:05:00.000000001Z", "2026-11-01T10:00:00Z", true},
      {"2026-11-01T10:05:00.5Z", "2026-11-01T10:00:00.5Z", false},
      {"2026-11-01T10:05:00.6Z", "2026-11-01T10:00:00.5Z", true},
      {"2026-11-01T11:05:00+01:00", "2026-11-01T10:00:00Z", false},
      {"2026-11-01T12:05:01+02:00", "2026-11-01T10:00:00Z", true},
      {"2026-11-01T09:05:01-01:00", "2026-11-01T10:00:00Z", true},
      {"2026-11-01T08:00:00Z", "2026-11-01T10:00:00Z", false},
      {"1 november 2026 10:30", "2026-11-01T10:00:00Z", false},
      {"2026-11-01 10:30:00", "2026-11-01T10:00:00Z", false},
      {"", "2026-11-01T10:00:00Z", false},
      {"2026-11-01T10:30:00Z", nullptr, false},
  };
  for (const LateCase& c : cases) {
    SCOPED_TRACE(std::string(c.capturedAt) + " vs " + (c.tokenTime ? c.tokenTime : "zero"));
    util::Instant token = c.tokenTime ? at(c.tokenTime) : util::Instant{};
    EXPECT_EQ(isLateClaim(c.capturedAt, token), c.late);
  }
}

TEST(OrderByClaimedTime, InstantsWithOffsetsTiesInGivenOrder) {
  std::vector<tlEntry> entries = {
      entry("a", "2026-11-01T12:00:00Z", true),       entry("b", "2026-11-01T13:00:00+05:00", true),
      entry("c", "geen tijd", false),                 entry("d", "2026-11-01T12:00:00.000Z", true),
      entry("e", "2026-11-01T07:00:00-05:00", true),  entry("f", "", false),
  };
  orderByClaimedTime(entries);
  std::string order;
  for (const tlEntry& e : entries) order += e.path;
  EXPECT_EQ(order, "cfbade");
}

}  // namespace
}  // namespace morra::verify
