// A dossier's verification stage: verifies every exhibit package on its
// own and cross-checks the verified exhibits with the index.
#include "dossier/verify.hpp"

#include <algorithm>
#include <map>
#include <string_view>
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
  evidenceOptions.kinds = EvidenceKinds::PackagesOnly;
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
  if (evidence.tsr) row.qualified = evidence.tsr->Qualified;
  if (evidence.ots && !evidence.proofMissing) {
    row.otsInfo = otsSummary(*evidence.ots);
    // The proof is shown where it decides something: a demanded bitcoin
    // attestation, a proof that failed, or an exhibit that lacks a proven
    // time.
    row.showOts = options.evidence.strict.bitcoinAttestation || !evidence.ots->Pass ||
                  (evidence.pass() && !evidence.anchored());
  }
  row.reasons = evidence.reasons();
  return row;
}

// The row compared with one index entry.
void compareWithEntry(res& row, const exhibitEntry& entry) {
  row.inIndex = true;
  row.note = entry.Note;
  row.shaMatch = asciiEqualFold(util::trimSpace(entry.BundleSha256), row.verifiedSha);
  row.srcMatch = entry.Source == row.source;
  row.timeMatch = entry.CapturedAt == row.capturedAt;
}

bool anyRow(const DossierVerdict& verdict, bool (*holds)(const res&)) {
  return std::any_of(verdict.rows.begin(), verdict.rows.end(), holds);
}

// The exhibit's row before it is compared with the index: its own findings,
// or why it cannot be read. An error is a fault of the inputs beside the
// dossier (the trust anchor file, the block data), which is no exhibit's
// fault: it ends the whole check.
Result<res> checkExhibit(const std::string& name, const ExhibitMember& exhibit, const DossierOptions& options) {
  if (const auto* unreadable = std::get_if<UnreadableExhibit>(&exhibit)) {
    res row;
    row.pkg = name;
    row.err = "kon niet lezen: " + unreadable->reason;
    return row;
  }
  verify::Evidence evidence = verifyExhibitEvidence(exhibit, options);
  if (evidence.fault == verify::EvidenceFault::Sidecar) return fail(evidence.error);
  res row = exhibitRow(name, evidence, options);
  // Only a verified exhibit shows its image; another's bytes go back to the
  // report's budget at once.
  if (!evidence.bundle.Figures.empty()) {
    if (row.pass) {
      row.figure = evidence.bundle.Figures.front();
    } else if (options.evidence.figures.budget != nullptr) {
      options.evidence.figures.budget->giveBack(evidence.bundle.Figures.front()->Bytes.size());
    }
  }
  if (options.keepResults && evidence.fault == verify::EvidenceFault::None) row.results = takeResults(evidence);
  return row;
}

// Whether two entries of the index share a Ref or a Number.
bool hasDuplicates(const dossierIndex& index) {
  std::map<std::string_view, int> refCounts;
  std::map<std::int64_t, int> numberCounts;
  for (const exhibitEntry& entry : index.Exhibits) {
    if (++refCounts[entry.Ref] > 1 || ++numberCounts[entry.Number] > 1) return true;
  }
  return false;
}

}  // namespace

Result<DossierVerdict> verifyDossier(const DossierContents& contents, const DossierOptions& options) {
  const dossierIndex& index = contents.index;
  // Every entry naming a package, in index order.
  std::map<std::string_view, std::vector<std::size_t>> positions;
  for (std::size_t i = 0; i < index.Exhibits.size(); ++i) positions[index.Exhibits[i].Package].push_back(i);

  DossierVerdict verdict;
  verdict.exhibits = contents.exhibits.size();
  std::size_t done = 0;
  for (const auto& [name, exhibit] : contents.exhibits) {
    util::progress::item(++done, contents.exhibits.size(), "exhibit");
    auto row = checkExhibit(name, exhibit, options);
    if (!row) return Unexpected(std::move(row).error());
    // An exhibit that could not be checked is compared with no entry.
    if (!row->err.empty()) {
      verdict.rows.push_back(std::move(*row));
      continue;
    }
    if (row->pass) ++verdict.verified;
    auto entries = positions.find(name);
    if (entries == positions.end()) {
      verdict.rows.push_back(std::move(*row));
      continue;
    }
    // Each entry naming the package is compared on a row of its own.
    for (std::size_t position : entries->second) {
      res compared = *row;
      if (position != entries->second.front()) compared.figure.reset();  // one figure per exhibit
      compareWithEntry(compared, index.Exhibits[position]);
      verdict.rows.push_back(std::move(compared));
    }
  }
  for (const exhibitEntry& entry : index.Exhibits) {
    if (!contents.hasExhibit(entry.Package)) verdict.missing.push_back(entry.Package);
  }
  verdict.duplicates = hasDuplicates(index);
  return verdict;
}

bool DossierVerdict::shaDiffers() const {
  return anyRow(*this, [](const res& row) { return row.inIndex && !row.shaMatch; });
}

bool DossierVerdict::sourceDiffers() const {
  return anyRow(*this, [](const res& row) { return row.inIndex && !row.srcMatch; });
}

bool DossierVerdict::timeDiffers() const {
  return anyRow(*this, [](const res& row) { return row.inIndex && !row.timeMatch; });
}

bool DossierVerdict::notInIndex() const {
  return anyRow(*this, [](const res& row) { return row.err.empty() && !row.inIndex; });
}

bool DossierVerdict::failed() const {
  if (exhibits == 0 || !missing.empty() || duplicates) return true;
  // A row that could not be checked is not verified either.
  return anyRow(*this, [](const res& row) { return !row.pass || !row.inIndex || !row.shaMatch || !row.srcMatch; });
}

}  // namespace morra::verify
