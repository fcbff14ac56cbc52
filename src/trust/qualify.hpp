#pragma once
// Whether a time-stamp token is a qualified electronic time stamp (eIDAS,
// Regulation 910/2014 art. 41-42): its authority was a qualified
// time-stamping service (QTST) with the status granted, on a verified
// trusted list, at the token's genTime, and eIDAS applied then (from
// 2016-07-01).
#include <string>
#include <string_view>

#include "trust/trusted_lists.hpp"
#include "util/time.hpp"

namespace morra::trust {

// The first day eIDAS applied: tokens made before are not qualified
// electronic time stamps, whatever the older scheme's status said.
inline constexpr std::int64_t kEidasStartUnix = 1467331200;  // 2016-07-01T00:00:00Z

struct Qualification {
  enum class Answer { NotChecked, Yes, No };
  Answer answer = Answer::NotChecked;
  // Yes: the service that vouches.
  std::string provider, territory, service;
  util::Instant grantedSince;  // the start of the granted QTST period in force at genTime
  // No: why, in English words for the report ("not on any list given",
  // "status withdrawn at the token's time", ...).
  std::string reason;
};

// The qualification of a token whose signer certificate is signerDer (the
// one its first ESSCertID names) and whose time is genTime: the signer
// equals a service's identity certificate, or was issued by it (its
// signature verifies under that certificate's key); the service's period
// in force at genTime is of type QTST with status granted; the list is
// verified; genTime is on or after 2016-07-01.
Qualification qualifyToken(const TrustedLists& lists, std::string_view signerDer, util::Instant genTime);

}  // namespace morra::trust
