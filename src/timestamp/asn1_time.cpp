/*
 * Turns the text of an ASN.1 time into a UTC instant. Both parsers read fixed-width fields from
 * the left, then pass the position they reached to zone, which must use up the text exactly. The
 * fields and the offset meet in assemble, which checks the ranges and shifts local time to UTC.
 */
#include "timestamp/asn1_time.hpp"

#include <cstdint>

#include "util/time.hpp"

namespace morra::verify {
namespace {

using util::daysInMonth;
using util::parseDigits;

// The zone at s[pos] to the end: "Z" or "+hhmm"/"-hhmm"; the offset in seconds.
std::optional<std::int64_t> zone(std::string_view s, std::size_t pos) {
  // The size tests come before s[pos] is read, so a text that stops before its zone gives none.
  if (pos + 1 == s.size() && s[pos] == 'Z') return 0;
  if (pos + 5 != s.size() || (s[pos] != '+' && s[pos] != '-')) return std::nullopt;
  auto hours = parseDigits(s, pos + 1, 2), minutes = parseDigits(s, pos + 3, 2);
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  std::int64_t offset = *hours * 3600 + *minutes * 60;
  return s[pos] == '-' ? -offset : offset;
}

std::optional<util::Instant> assemble(std::int64_t year, int month, int day, int hour, int minute, int second,
                                      std::int32_t nanos, std::int64_t offset) {
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  // Second 60 is out of range here, so a leap second such as 23:59:60 gives none.
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  util::Instant t = util::instantFromCivil(year, month, day, hour, minute, second, nanos);
  // The offset is how far local time runs ahead of UTC: 12:00 at +0200 has offset 7200 and becomes
  // 10:00 UTC.
  t.seconds -= offset;
  return t;
}

}  // namespace

std::optional<util::Instant> parseGeneralizedTime(std::string_view s) {
  auto year = parseDigits(s, 0, 4), month = parseDigits(s, 4, 2), day = parseDigits(s, 6, 2);
  auto hour = parseDigits(s, 8, 2), minute = parseDigits(s, 10, 2), second = parseDigits(s, 12, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  std::size_t pos = 14;
  std::int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    // The weight of the next digit in nanoseconds: ".25" adds 2 * 100000000 and 5 * 10000000,
    // giving 250000000.
    std::int32_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (pos - start == 9) return std::nullopt;  // finer than a nanosecond
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  auto offset = zone(s, pos);
  if (!offset) return std::nullopt;
  return assemble(*year, *month, *day, *hour, *minute, *second, nanos, *offset);
}

std::optional<util::Instant> parseUTCTime(std::string_view s) {
  auto year = parseDigits(s, 0, 2), month = parseDigits(s, 2, 2), day = parseDigits(s, 4, 2);
  auto hour = parseDigits(s, 6, 2), minute = parseDigits(s, 8, 2);
  if (!year || !month || !day || !hour || !minute) return std::nullopt;
  std::size_t pos = 10;
  int second = 0;
  // Without two digits here the seconds stay 0 and the zone is expected at position 10.
  if (auto sec = parseDigits(s, 10, 2)) {
    second = *sec;
    pos = 12;
  }
  auto offset = zone(s, pos);
  if (!offset) return std::nullopt;
  std::int64_t fullYear = *year >= 50 ? 1900 + *year : 2000 + *year;
  return assemble(fullYear, *month, *day, *hour, *minute, second, 0, *offset);
}

}  // namespace morra::verify
