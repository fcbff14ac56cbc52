#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morra::util {

// A point in time with nanosecond precision, counted from the zero point
// 0001-01-01T00:00:00Z; the default value is that zero point.
struct Instant {
  std::int64_t seconds = 0;      // since 0001-01-01T00:00:00Z
  std::int32_t nanoseconds = 0;  // 0 ... 999,999,999

  bool isZero() const { return seconds == 0 && nanoseconds == 0; }
  friend bool operator==(const Instant&, const Instant&) = default;
  friend auto operator<=>(const Instant&, const Instant&) = default;
};

// Seconds between the zero point and the Unix epoch.
inline constexpr std::int64_t kSecondsToUnixEpoch = 62135596800;

Instant instantFromUnix(std::int64_t unixSeconds, std::int32_t nanoseconds);
Instant instantFromCivil(std::int64_t year, int month, int day, int hour, int minute, int second, std::int32_t nanoseconds);

// Reads count decimal digits at pos of s; none when they are not all there
// or one is no ASCII digit.
std::optional<int> parseDigits(std::string_view s, std::size_t pos, std::size_t count);
// The number of days of a month (1 ... 12) in the proleptic Gregorian calendar.
int daysInMonth(std::int64_t year, int month);

// RFC 3339 in UTC with up to nine fractional digits, trailing zeros dropped:
// "2026-08-11T10:00:00.5Z", "0001-01-01T00:00:00Z".
std::string formatRFC3339Nano(const Instant& t);
// RFC 3339 in UTC to the second: "2026-08-11T10:00:00Z".
std::string formatRFC3339Seconds(const Instant& t);
// "2026-08-11 10:00:00 UTC".
std::string formatDisplayUTC(const Instant& t);

// Reads an RFC 3339 date-time ("2026-08-11T10:00:00Z", fractional seconds and
// numeric offsets allowed); none when the text is no such date-time.
std::optional<Instant> parseRFC3339(std::string_view text);

// A duration in nanoseconds as text: "0s", "500ms", "1.5ms", "250µs", "1.5s",
// "1m30s", "1h0m0s", "1h2m5.25s"; a negative value gets a leading minus.
std::string formatDuration(std::int64_t nanoseconds);

}  // namespace morra::util
