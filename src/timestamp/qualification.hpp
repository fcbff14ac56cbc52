#pragma once
// The answer to whether a time-stamp token is a qualified electronic time
// stamp, as a finding of the token's check: trust/qualify.hpp works it out
// from the trusted lists, the token's result (rfc3161.hpp) carries it, and
// every report words it. Plain data, so that the reports below the trusted
// lists can show it.
#include <string>

#include "util/time.hpp"

namespace morra::verify {

struct Qualification {
  enum class Answer { NotChecked, Yes, No };
  // Why the answer is no, or why nothing was checked; None with yes. Each
  // report words it in its own language from this and detail.
  enum class Why {
    None,
    NotListed,         // no service of the lists names the signer, or none at genTime
    ListNotVerified,   // the service's list did not verify
    BeforeEidas,       // genTime before kEidasStartUnix
    NotQtst,           // the service was of another type at genTime (detail: the short type)
    NotGranted,        // the service's status at genTime was not granted (detail: the short status)
    ChainNotVerified,  // the token's signature, its signer's validity at genTime, or its anchor chain failed
    NoTrustedLists,    // a qualification was demanded but no lists were given
    NoToken,           // a qualification was demanded but the evidence carries no token
  };
  Answer answer = Answer::NotChecked;
  // Yes: the service that vouches.
  std::string provider, territory, service;
  util::Instant grantedSince;  // the start of the granted QTST period in force at genTime
  // No: why, in English words for the report ("not on any list given",
  // "status withdrawn at the token's time", ...); NotChecked: why, as the
  // report puts it in parentheses ("no --trusted-lists").
  std::string reason;
  Why why = Why::None;
  // NotQtst: the type's short name ("TSA/TSS-QC"); NotGranted: the status's
  // ("withdrawn"); else empty.
  std::string detail;
};

}  // namespace morra::verify
