#pragma once
// Whether a time-stamp token is a qualified electronic time stamp (eIDAS,
// Regulation 910/2014 art. 41-42): its authority was a qualified
// time-stamping service (QTST) with the status granted, on a verified
// trusted list, at the token's genTime, and eIDAS applied then (from
// 2016-07-01).
#include <cstdint>
#include <string>
#include <string_view>

#include "timestamp/qualification.hpp"
#include "trust/trusted_lists.hpp"
#include "util/time.hpp"

namespace morra::trust {

// The first day eIDAS applied: tokens made before are not qualified
// electronic time stamps, whatever the older scheme's status said.
inline constexpr std::int64_t kEidasStartUnix = 1467331200;  // 2016-07-01T00:00:00Z

// The record is the token check's own (timestamp/qualification.hpp), so
// that the token's result and its reports, below this folder, carry it.
using Qualification = verify::Qualification;

// The qualification of a token whose signer certificate is signerDer (the
// one its first ESSCertID names) and whose time is genTime: the signer
// equals a service's identity certificate, or was issued by it (its
// signature verifies under that certificate's key); the service's period
// in force at genTime is of type QTST with status granted; the list is
// verified; genTime is on or after 2016-07-01.
//
// The period in force is the last whose start is not after genTime; a
// service whose history starts after genTime said nothing of that time and
// counts as not listed. Yes when any service that names the signer says so
// (grantedSince: the start of the run of consecutive granted QTST periods
// that holds genTime). Otherwise No, with the first reason in list order of
// the services that name the signer, each taking the first that applies of:
// its list did not verify; genTime before 2016-07-01; a type other than
// QTST; a status other than granted. Without such a service: "not on any
// list given". Never NotChecked.
Qualification qualifyToken(const TrustedLists& lists, std::string_view signerDer, util::Instant genTime);

}  // namespace morra::trust
