/*
 * Turns a reason into its Dutch report line and its kind into a fixed code for JSON. Both switches
 * list the kinds one by one, so a new kind needs a case in each; without one it comes out as empty
 * text.
 */
#include "bundle/reason.hpp"

namespace morra::verify {

// The first five kinds put reason.detail into the line; the other four have fixed wording and
// ignore it.
std::string reasonText(const Reason& reason) {
  switch (reason.kind) {
    case ReasonKind::ManifestFailed:
      return "manifest: " + reason.detail;
    case ReasonKind::TokenFailed:
      return "RFC-3161-token: " + reason.detail;
    case ReasonKind::ProofFailed:
      return "OTS-bewijs: " + reason.detail;
    case ReasonKind::TokenMissing:
      return "RFC-3161-token ontbreekt (" + reason.detail + ")";
    case ReasonKind::ProofMissing:
      return "OTS-bewijs ontbreekt (" + reason.detail + ")";
    case ReasonKind::NoProvenTime:
      return "geen bewezen tijd (geen geldig RFC-3161-token en geen door blokdata bevestigde bitcoin-attestatie)";
    case ReasonKind::BadClaimedTime:
      return "geclaimde vastlegtijd is geen geldige RFC 3339-tijd";
    case ReasonKind::ChangedOnRereading:
      return "bij herlezen een andere bundle SHA-256: het pakket is intussen gewijzigd";
    // The 32 MiB is written out in the text, so it has to be changed by hand if the bound changes.
    case ReasonKind::TextOverBound:
      return "paginatekst (text.txt) groter dan de grens van 32 MiB: niet gelezen en niet vergeleken";
  }
  return {};
}

std::string_view reasonCode(ReasonKind kind) {
  switch (kind) {
    case ReasonKind::ManifestFailed:
      return "manifestFailed";
    case ReasonKind::TokenFailed:
      return "rfc3161Failed";
    case ReasonKind::ProofFailed:
      return "otsFailed";
    case ReasonKind::TokenMissing:
      return "rfc3161Missing";
    case ReasonKind::ProofMissing:
      return "otsMissing";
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
