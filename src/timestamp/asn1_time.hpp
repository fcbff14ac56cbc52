#pragma once
// The two ASN.1 time types as instants.
#include <optional>
#include <string_view>

#include "util/time.hpp"

namespace morra::verify {

// GeneralizedTime "YYYYMMDDHHMMSS[.f]" with 1 to 9 fraction digits, then "Z"
// or a "+hhmm"/"-hhmm" offset; none for any other text or an invalid date.
std::optional<util::Instant> parseGeneralizedTime(std::string_view text);

// UTCTime "YYMMDDHHMM[SS]" then "Z" or an offset; years 50-99 are 19xx,
// 00-49 are 20xx (RFC 5280 4.1.2.5.1).
std::optional<util::Instant> parseUTCTime(std::string_view text);

}  // namespace morra::verify
