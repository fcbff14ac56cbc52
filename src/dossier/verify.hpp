#pragma once
// The verification stage of a dossier: every exhibit package checked on its
// own by the evidence pipeline, then cross-checked with the index, into one
// report row per exhibit and index entry.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundle/evidence.hpp"
#include "bundle/package_json.hpp"
#include "bundle/reason.hpp"
#include "dossier/read.hpp"
#include "util/error.hpp"

namespace morra::verify {

struct DossierOptions {
  // The evidence options every exhibit is checked with (packages only and
  // the bundle's digest are added per exhibit).
  verify::EvidenceOptions evidence;
  // Keep each exhibit's own results in its rows (the JSON document).
  bool keepResults = false;
};

// One report row per exhibit package.
struct res {
  std::string pkg;
  std::string verifiedSha;
  std::string source;
  std::string capturedAt;
  std::string note;
  std::string err;
  bool pass = false;
  bool inIndex = false;
  bool shaMatch = false;
  bool srcMatch = false;
  bool timeMatch = false;
  // The token's time as the timeline shows it (formatDisplayUTC); empty
  // without a passing token result.
  std::string tsaTime;
  std::string otsInfo;               // the proof's blocks and their standing, or its status
  bool showOts = false;              // the OTS line is written
  // The token's qualification, when trusted lists were given (or one was
  // demanded); none otherwise, and then no line is written.
  std::optional<Qualification> qualified;
  Reasons reasons;                   // why a checked exhibit is not verified
  std::shared_ptr<const PackageResults> results;  // with keepResults; none with err
  // The exhibit's first image artifact, every listing of which passed its
  // check, when the evidence options keep figures (the HTML report) and the
  // exhibit is verified; on the exhibit's first row only.
  std::shared_ptr<const ArtifactFigure> figure;
};

// The state of the whole dossier after the verification stage.
struct DossierVerdict {
  // Processing order: base names in ascending byte order; an exhibit named by
  // several index entries has a row per entry, in index order.
  std::vector<res> rows;
  std::size_t exhibits = 0;  // exhibit packages, unreadable ones included
  int verified = 0;          // exhibits, not rows
  std::vector<std::string> missing;  // Package texts of index entries without a package, index order
  bool duplicates = false;           // a Ref or Number shared by two entries
  // The header chain's failures and notes (--btc-chain), listed once for the
  // whole dossier; each exhibit's proof refers to them. Set by the command
  // once the exhibits were checked; none when no proof had the chain checked.
  std::optional<ChainCheck> chain;

  // The comparisons with the index that disagreed, as the rows show them: a
  // row compared with its entry whose bundle digest, source or claimed
  // capture time differs.
  bool shaDiffers() const;
  bool sourceDiffers() const;
  bool timeDiffers() const;
  // A checked exhibit that no index entry names (an unreadable one was not
  // compared).
  bool notInIndex() const;
  // The dossier is not verified: it holds no exhibit, an exhibit is not
  // verified or not in the index, the index disagrees with one on its digest
  // or source (a differing capture time is reported, not failed), names a
  // package that is missing, or shares a Ref or Number between entries.
  bool failed() const;
};

// Verifies every exhibit package and cross-checks it with the index. An
// error is a fault of the inputs beside the dossier (the trust anchor file,
// the block data: EvidenceFault::Sidecar), never of one exhibit.
Result<DossierVerdict> verifyDossier(const DossierContents& contents, const DossierOptions& options);

}  // namespace morra::verify
