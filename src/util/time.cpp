/*
 * Converts between Instant, calendar fields and text. Formatting goes from an Instant through
 * civilFromInstant() to snprintf, and parsing goes from checked digits through instantFromCivil()
 * back to an Instant. Both directions pass through Unix seconds and a day count, using calendar
 * arithmetic in 400-year eras of 146097 days whose years start on 1 March. formatDuration() stands
 * apart and works on a plain nanosecond count.
 */
#include "util/time.hpp"

#include <cstdio>

namespace morra::util {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Rounds toward negative infinity, where C++ division truncates toward zero. One second before the
// Unix epoch is thus day -1 (0 - 1) with second of day 86399, instead of day 0 with a negative
// second.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count to the previous year, which puts the leap day at the end of the
  // year. For 1970-01-01 this gives y = 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
  // 135080 - 719468 is 0.
  y -= m <= 2;
  const std::int64_t era = floorDiv(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};

Civil civilFromInstant(const Instant& t) {
  std::int64_t unixSeconds = t.seconds - kSecondsToUnixEpoch;
  std::int64_t days = floorDiv(unixSeconds, kSecondsPerDay);
  auto secondOfDay = static_cast<unsigned>(unixSeconds - days * kSecondsPerDay);
  // Inverse of daysFromCivil(): the shift makes day 0 fall on 0000-03-01. Day 0 of Unix time gives
  // era 4, doe 135080, yoe 369, doy 306 and mp 10, hence d = 1, m = 1 and, with the year carried
  // for January, 1970.
  std::int64_t z = days + 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
  return {y, m, d, secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60};
}

// The format must take a long long year followed by five unsigned fields, in the order of the
// arguments below.
std::string formatDateTime(const Instant& t, const char* format) {
  Civil c = civilFromInstant(t);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute,
                c.second);
  return buffer;
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::optional<int> parseDigits(std::string_view s, std::size_t pos, std::size_t count) {
  if (pos + count > s.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

int daysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month indexes the table directly, so callers must check it first, as parseRFC3339() does.
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

Instant instantFromUnix(std::int64_t unixSeconds, std::int32_t nanoseconds) {
  return Instant{unixSeconds + kSecondsToUnixEpoch, nanoseconds};
}

Instant instantFromCivil(std::int64_t year, int month, int day, int hour, int minute, int second,
                         std::int32_t nanoseconds) {
  std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // Adds the fields as given, without range checks.
  return instantFromUnix(days * kSecondsPerDay + hour * 3600 + minute * 60 + second, nanoseconds);
}

std::string formatRFC3339Seconds(const Instant& t) { return formatDateTime(t, "%04lld-%02u-%02uT%02u:%02u:%02uZ"); }

std::string formatRFC3339Nano(const Instant& t) {
  std::string out = formatDateTime(t, "%04lld-%02u-%02uT%02u:%02u:%02u");
  if (t.nanoseconds != 0) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%09d", static_cast<int>(t.nanoseconds));
    // The trimming stops at a nonzero digit, which exists because nanoseconds is not 0: .500000000
    // becomes .5.
    std::string f = fraction;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  out += 'Z';
  return out;
}

std::string formatDisplayUTC(const Instant& t) { return formatDateTime(t, "%04lld-%02u-%02u %02u:%02u:%02u UTC"); }

std::optional<Instant> parseRFC3339(std::string_view s) {
  auto digits = [&](std::size_t pos, std::size_t count) { return parseDigits(s, pos, count); };
  auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // These indexes are in range, because reading the seconds at 17 already required 19 characters.
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month)) return std::nullopt;
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  std::size_t pos = 19;
  std::int32_t nanos = 0;
  if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
    ++pos;
    std::size_t start = pos;
    // Weight of the next digit in nanoseconds: .25 adds 2 * 100000000 and 5 * 10000000. After nine
    // digits the weight is 0, so further digits are accepted but dropped without rounding.
    std::int32_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  // A zone is mandatory, so text ending after the seconds or the fraction is refused.
  if (pos >= s.size()) return std::nullopt;
  std::int64_t offsetSeconds = 0;
  if (s[pos] == 'Z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    auto offHour = digits(pos + 1, 2), offMinute = digits(pos + 4, 2);
    if (!offHour || !offMinute || s[pos + 3] != ':' || *offHour > 23 || *offMinute > 59) return std::nullopt;
    offsetSeconds = (*offHour * 3600 + *offMinute * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  Instant local = instantFromCivil(*year, *month, *day, *hour, *minute, *second, nanos);
  // The offset is how far local time is ahead of UTC, so it is subtracted: 12:00:00+02:00 becomes
  // 10:00:00Z.
  local.seconds -= offsetSeconds;
  return local;
}

std::string formatDuration(std::int64_t nanoseconds) {
  // Built from the right, as the digits come out.
  std::uint64_t u = static_cast<std::uint64_t>(nanoseconds);
  const bool negative = nanoseconds < 0;
  // Negating in unsigned arithmetic also works for the smallest int64, whose magnitude has no
  // signed counterpart.
  if (negative) u = 0 - u;
  std::string out;  // reversed
  auto putInt = [&](std::uint64_t v) {
    if (v == 0) {
      out += '0';
      return;
    }
    while (v > 0) {
      out += static_cast<char>('0' + v % 10);
      v /= 10;
    }
  };
  // Writes the fraction of v / 10^precision without trailing zeros and returns v / 10^precision.
  auto putFraction = [&](std::uint64_t v, int precision) {
    bool printed = false;
    for (int i = 0; i < precision; ++i) {
      auto digit = static_cast<char>(v % 10);
      // Digits come lowest first, so zeros are skipped until the first nonzero one; after it,
      // zeros count. The point is written only if some digit was.
      printed = printed || digit != 0;
      if (printed) out += static_cast<char>('0' + digit);
      v /= 10;
    }
    if (printed) out += '.';
    return v;
  };
  constexpr std::uint64_t kMicro = 1000, kMilli = 1000000, kSecond = 1000000000;
  // Below one second a single smaller unit is used. 1500000 ns collects "sm", then "5." and "1",
  // which reverses to "1.5ms".
  if (u < kSecond) {
    if (u == 0) return "0s";
    int precision;
    if (u < kMicro) {
      out += "sn";
      precision = 0;
    } else if (u < kMilli) {
      out += "s\xb5\xc2";  // "µs" reversed byte by byte
      precision = 3;
    } else {
      out += "sm";
      precision = 6;
    }
    putInt(putFraction(u, precision));
  } else {
    out += 's';
    u = putFraction(u, 9);
    putInt(u % 60);
    u /= 60;
    // Larger units appear only when reached, but then the smaller ones are written even if zero:
    // 3600 seconds gives "1h0m0s". Hours are not split into days.
    if (u > 0) {
      out += 'm';
      putInt(u % 60);
      u /= 60;
      if (u > 0) {
        out += 'h';
        putInt(u);
      }
    }
  }
  if (negative) out += '-';
  return std::string(out.rbegin(), out.rend());
}

}  // namespace morra::util
