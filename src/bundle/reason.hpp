#pragma once
// Why a dossier exhibit or a timeline capture whose own checks ran does not
// count as verified, beyond the results of those checks: one kind each, with
// the line the Dutch reports show and the code the JSON documents carry.
#include <string_view>

#include "common/input_bounds.hpp"

namespace morra::verify {

static_assert(kMaxPageTextBytes == 32ull << 20, "the text of ReasonKind::TextOverBound names the bound");

enum class ReasonKind {
  NoProvenTime,        // it passed its checks, but no anchor proves a time
  BadClaimedTime,      // the claimed capture time is no RFC 3339 date-time
  ChangedOnRereading,  // read again, it held another bundle
  TextOverBound,       // its page text is larger than kMaxPageTextBytes: never read
};

inline std::string_view reasonText(ReasonKind kind) {
  switch (kind) {
    case ReasonKind::NoProvenTime:
      return "geen bewezen tijd (geen geldig RFC-3161-token en geen door blokdata bevestigde bitcoin-attestatie)";
    case ReasonKind::BadClaimedTime:
      return "geclaimde vastlegtijd is geen geldige RFC 3339-tijd";
    case ReasonKind::ChangedOnRereading:
      return "bij herlezen een andere bundle SHA-256: het pakket is intussen gewijzigd";
    case ReasonKind::TextOverBound:
      return "paginatekst (text.txt) groter dan de grens van 32 MiB: niet gelezen en niet vergeleken";
  }
  return {};
}

inline std::string_view reasonCode(ReasonKind kind) {
  switch (kind) {
    case ReasonKind::NoProvenTime:
      return "noProvenTime";
    case ReasonKind::BadClaimedTime:
      return "badClaimedTime";
    case ReasonKind::ChangedOnRereading:
      return "changedOnRereading";
    case ReasonKind::TextOverBound:
      return "textOverBound";
  }
  return {};
}

}  // namespace morra::verify
