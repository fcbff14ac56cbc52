#pragma once
// One input of a batch run checked as `verify` checks it, by the one
// evidence pipeline, and its line of the JSON Lines output.
//
// A line is one JSON object and a line feed: "path" (and "pathBytes", its
// bytes in hex, when they are not UTF-8), "kind", "pass", then either
// "error" (the input could not be checked; the text verify would print
// after "error: ") or the "manifest", "rfc3161" and "ots" objects and
// "uncoveredFiles" exactly as `verify --json` writes them (writeEvidenceMembers).
#include <cstdint>
#include <string>

#include "batch/inputs.hpp"
#include "bundle/evidence.hpp"

namespace morra::batch {

// What a line of the output says of its input, as the summary counts it:
// "pass": true; an "error" (unreadable: no verdict on the evidence);
// anything else failed.
enum class LineOutcome : unsigned char { Passed, Failed, Unreadable };

struct Verdict {
  std::string line;  // the JSON object and its line feed
  LineOutcome outcome = LineOutcome::Failed;
  std::uint64_t bytes = 0;  // the size of the file checked; 0 when none was opened
};

// The kinds of a line: "package" and "bundle" (a zip checked as a package,
// or as a bare bundle, whether or not the check could run), "dossier" (a zip
// with dossier-index.json and neither manifest.json nor bundle.zip: not
// checked here), "ambiguous" (a zip whose names make it a dossier and a
// bundle or package at once: refused, as every command refuses it),
// "sidecar" (an orphan), "unreadable" (no zip could be opened at the path).
// options are shared by every input and only read; the input's sidecars are
// added to a copy. A zip whose sidecar was not checked with it fails with an
// error: Input::sidecarError, or a sidecar beside a package that holds its
// own token or proof ("sidecar PATH: the package holds its own
// timestamp.tsr", or "bundle.zip.ots").
Verdict checkInput(const Input& input, const verify::EvidenceOptions& options);

}  // namespace morra::batch
