#pragma once
// The list-qualified report: every list read (territory, dates, whether its
// signature is trusted, and why not) and every qualified time-stamping
// service found, as text and as JSON.
#include <string>

#include "trust/trusted_lists.hpp"
#include "util/json_writer.hpp"
#include "util/time.hpp"

namespace morra::trust {

// Whether the lists verified as list-qualified requires: the LOTL and at
// least one national list.
bool listsVerified(const TrustedLists& lists);

// Whether service was a QTST (kQtstType) in any period of its history.
bool everQtst(const TrustService& service);

// The report in English; a list whose next update is before now says it is
// out of date. Text read from the lists is made display-safe.
std::string formatQualifiedReport(const TrustedLists& lists, const util::Instant& now);

// The same as one JSON object: {"lists":[...],"services":[...],"pass":bool}.
void writeQualifiedJson(util::JsonWriter& json, const TrustedLists& lists, const util::Instant& now);

}  // namespace morra::trust
