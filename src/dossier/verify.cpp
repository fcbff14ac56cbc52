// A dossier's verification stage: verifies every exhibit package on its
// own and cross-checks the verified exhibits with the index.
#include "dossier/verify.hpp"

#include <map>
#include <variant>
#include <vector>

#include "bundle/anchor_text.hpp"
#include "bundle/evidence.hpp"
#include "bundle/zip_kind.hpp"
#include "util/hex.hpp"
#include "util/progress.hpp"
#include "util/time.hpp"
#include "util/unicode_text.hpp"

namespace morra::verify {
namespace {

bool asciiEqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && util::asciiLower(a) == util::asciiLower(b);
}

// One exhibit that could be read through the evidence pipeline, in place
// when it is stored in the dossier file.
verify::Evidence verifyExhibitEvidence(const ExhibitMember& exhibit, const DossierOptions& options) {
  verify::EvidenceOptions evidenceOptions = options.evidence;
  evidenceOptions.packagesOnly = true;
  evidenceOptions.wantDigest = true;
  if (const auto* span = std::get_if<util::FileSpan>(&exhibit)) {
    return verify::verifyEvidenceSpan(*span, evidenceOptions);
  }
  return verify::verifyEvidenceBytes(std::get<ExhibitBytes>(exhibit).bytes, evidenceOptions);
}

// The exhibit's own findings, before it is compared with the index.
res exhibitRow(const std::string& name, const verify::Evidence& evidence, const DossierOptions& options) {
  res row;
  row.pkg = name;
  // A stored exhibit whose bytes fail their CRC-32 reads as a deflated one
  // does: it cannot be read.
  if (evidence.fault == verify::EvidenceFault::Damaged) {
    row.err = "kon niet lezen: " + evidence.error;
    return row;
  }
  if (evidence.fault == verify::EvidenceFault::Refused) {
    row.err = "zip geweigerd: " + evidence.error;
    return row;
  }
  if (evidence.fault == verify::EvidenceFault::Ambiguous) {
    row.err = kindClashTextDutch(*evidence.clash);
    return row;
  }
  if (evidence.fault == verify::EvidenceFault::NotAPackage || evidence.fault == verify::EvidenceFault::Unreadable) {
    row.err = "geen geldig bewijspakket";
    return row;
  }
  if (evidence.fault != verify::EvidenceFault::None) {
    row.err = "manifest: " + evidence.error;
    return row;
  }
  row.verifiedSha = evidence.bundleSha256;
  row.source = evidence.bundle.Manifest.SourceURL;
  row.capturedAt = evidence.bundle.Manifest.CapturedAt;
  // Verified only with an anchor that proves a time, every anchor passing,
  // and the anchor each strict flag demands.
  row.pass = evidence.anchored();
  if (evidence.tsr && !evidence.tokenMissing && evidence.tsr->Pass) {
    row.tsaTime = util::formatDisplayUTC(evidence.tsr->TimestampUTC);
  }
  if (evidence.ots && !evidence.proofMissing) {
    row.otsInfo = otsSummary(*evidence.ots);
    // The proof is shown where it decides something: a demanded bitcoin
    // attestation, a proof that failed, or an exhibit that lacks a proven
    // time.
    row.showOts = options.evidence.otsRequireBitcoin || !evidence.ots->Pass ||
                  (evidence.pass() && !evidence.anchored());
  }
  row.reasons = evidence.reasons();
  return row;
}

// The row compared with one index entry. Sets the verdict's failure and
// disagreement flags.
void compareWithEntry(res& row, const exhibitEntry& entry, DossierVerdict& verdict) {
  row.inIndex = true;
  row.note = entry.Note;
  row.shaMatch = asciiEqualFold(util::trimSpace(entry.BundleSha256), row.verifiedSha);
  row.srcMatch = entry.Source == row.source;
  row.timeMatch = entry.CapturedAt == row.capturedAt;
  if (!row.shaMatch) verdict.shaDiffers = true;
  if (!row.srcMatch) verdict.sourceDiffers = true;
  if (!row.timeMatch) verdict.timeDiffers = true;
  if (!row.shaMatch || !row.srcMatch) verdict.failed = true;
}

}  // namespace

Result<DossierVerdict> verifyDossier(const DossierContents& contents, const DossierOptions& options) {
  const dossierIndex& index = contents.index;
  // Every entry naming a package, in index order.
  std::map<std::string, std::vector<std::size_t>> positions;
  std::map<std::string, int> refCounts;
  std::map<std::int64_t, int> numberCounts;
  for (std::size_t i = 0; i < index.Exhibits.size(); ++i) {
    const exhibitEntry& entry = index.Exhibits[i];
    positions[entry.Package].push_back(i);
    ++refCounts[entry.Ref];
    ++numberCounts[entry.Number];
  }

  DossierVerdict verdict;
  verdict.exhibits = contents.exhibits.size();
  std::size_t done = 0;
  for (const auto& [name, exhibit] : contents.exhibits) {
    util::progress::item(++done, contents.exhibits.size(), "exhibit");
    res row;
    if (const auto* unreadable = std::get_if<UnreadableExhibit>(&exhibit)) {
      row.pkg = name;
      row.err = "kon niet lezen: " + unreadable->reason;
    } else {
      verify::Evidence evidence = verifyExhibitEvidence(exhibit, options);
      // A fault of the inputs beside the dossier (the trust anchor file, the
      // block data) is no exhibit's fault: it ends the whole check.
      if (evidence.fault == verify::EvidenceFault::Sidecar) return fail(evidence.error);
      row = exhibitRow(name, evidence, options);
      // Only a verified exhibit shows its image; another's bytes go back to
      // the report's budget at once.
      if (!evidence.bundle.Figures.empty()) {
        if (row.pass) {
          row.figure = evidence.bundle.Figures.front();
        } else if (options.evidence.figures.budget != nullptr) {
          options.evidence.figures.budget->giveBack(evidence.bundle.Figures.front()->Bytes.size());
        }
      }
      if (options.keepResults && evidence.fault == verify::EvidenceFault::None) row.results = takeResults(evidence);
    }
    if (!row.err.empty()) {
      verdict.failed = true;
      verdict.rows.push_back(std::move(row));
      continue;
    }
    if (row.pass) {
      ++verdict.verified;
    } else {
      verdict.failed = true;
    }
    auto entries = positions.find(name);
    if (entries == positions.end()) {
      verdict.notInIndex = true;
      verdict.failed = true;
      verdict.rows.push_back(std::move(row));
      continue;
    }
    // Each entry naming the package is compared on a row of its own.
    for (std::size_t position : entries->second) {
      res compared = row;
      if (position != entries->second.front()) compared.figure.reset();  // one figure per exhibit
      compareWithEntry(compared, index.Exhibits[position], verdict);
      verdict.rows.push_back(std::move(compared));
    }
  }
  for (const exhibitEntry& entry : index.Exhibits) {
    if (!contents.hasExhibit(entry.Package)) {
      verdict.missing.push_back(entry.Package);
      verdict.failed = true;
    }
  }
  for (const auto& [ref, count] : refCounts) verdict.duplicates = verdict.duplicates || count > 1;
  for (const auto& [number, count] : numberCounts) verdict.duplicates = verdict.duplicates || count > 1;
  if (verdict.duplicates) verdict.failed = true;
  if (contents.exhibits.empty()) verdict.failed = true;
  return verdict;
}

}  // namespace morra::verify
