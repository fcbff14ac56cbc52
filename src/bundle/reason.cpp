/*
 * Works out why checked evidence does not count as verified and words the answer.
 * Evidence::reasons reads the results the evidence already holds and adds a Reason for each
 * failing check, taking its detail from the check's own errors or from the two helpers that
 * compose Dutch text. reasonText and reasonCode then map a Reason's kind to a report line and to a
 * fixed code. They also serve kinds that reasons() does not add, such as ChangedOnRereading.
 */
#include "bundle/reason.hpp"

#include "bundle/anchor_demand.hpp"
#include "bundle/evidence.hpp"

namespace morra::verify {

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
    case ReasonKind::TextOverBound:
      return "paginatekst (text.txt) groter dan de grens van 32 MiB: niet gelezen en niet vergeleken";
  }
  // Reached only for a value outside the enumerators. The switch has no default label, so a
  // compiler that warns about unhandled enumerators can point out a new kind here and in
  // reasonCode.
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

namespace {

// "1 van 3 artefacten faalt: NAME (why)", "2 van 3 artefacten falen, eerste:
// NAME (why)"; and the files the manifest does not list, the same way.
std::string manifestDetail(const BundleResult& bundle) {
  std::vector<std::string> parts;
  const ArtifactCheck* first = nullptr;
  std::size_t failing = 0;
  // Runs through the whole list even after the first failure, because the text needs the total as
  // well as the first name.
  for (const ArtifactCheck& check : bundle.Artifacts) {
    if (check.Pass) continue;
    if (first == nullptr) first = &check;
    ++failing;
  }
  if (first != nullptr) {
    parts.push_back(std::to_string(failing) + " van " + std::to_string(bundle.Artifacts.size()) +
                    (failing == 1 ? " artefacten faalt: " : " artefacten falen, eerste: ") + first->Name + " (" +
                    first->Reason + ")");
  }
  if (const std::size_t extra = bundle.ExtraFiles.size(); extra > 0) {
    parts.push_back(extra == 1 ? "1 bestand staat niet in het manifest: " + bundle.ExtraFiles.front()
                               : std::to_string(extra) + " bestanden staan niet in het manifest, eerste: " +
                                     bundle.ExtraFiles.front());
  }
  // A failed manifest with neither a failing artifact nor an extra file still gets a text, so the
  // detail is never empty. The check also makes parts.front() below valid.
  if (parts.empty()) return "de controle is niet geslaagd";
  std::string text = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) text += "; " + parts[i];
  return text;
}

// "vereist door --require-pinned-tsa en --tsa-root".
std::string demandedBy(const std::vector<std::string>& flags) {
  std::string text = "vereist door ";
  for (std::size_t i = 0; i < flags.size(); ++i) text += (i == 0 ? "" : " en ") + flags[i];
  return text;
}

}  // namespace

Reasons Evidence::reasons() const {
  Reasons found;
  // Evidence with a fault gets no reasons here, and anchored evidence needs none. An empty list
  // therefore does not by itself mean that the evidence is verified.
  if (fault != EvidenceFault::None || anchored()) return found;
  if (!bundle.Pass) found.push_back({ReasonKind::ManifestFailed, manifestDetail(bundle)});
  if (tsr && tokenMissing) {
    found.push_back({ReasonKind::TokenMissing, demandedBy(tokenDemandFlags(demands))});
  } else if (tsr && !tsr->Pass) {
    found.push_back({ReasonKind::TokenFailed, tsr->Errors.empty() ? "de controle is niet geslaagd" : tsr->Errors.front()});
  }
  if (ots && proofMissing) {
    found.push_back({ReasonKind::ProofMissing, demandedBy({"--ots-require-bitcoin"})});
  } else if (ots && !ots->Pass) {
    // FirstFault takes precedence over the error list; the general sentence is used only when both
    // are empty.
    std::string first = ots->FirstFault;
    if (first.empty()) first = ots->Errors.empty() ? "de controle is niet geslaagd" : ots->Errors.front();
    found.push_back({ReasonKind::ProofFailed, std::move(first)});
  }
  // anchored() was false above, so passing checks alone leave the time unproven.
  if (pass()) found.push_back({ReasonKind::NoProvenTime, {}});
  return found;
}

}  // namespace morra::verify
