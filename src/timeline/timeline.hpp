#pragma once
// A timeline of one monitored page: one small record per package path, the
// verification of a package into its record, the order of the records, and
// the walk every form of the report takes (timeline_report.hpp). Page texts
// are not kept in the records: each is read again when it is compared with
// its neighbour, and each capture's part of the report is written before the
// next text is read.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/evidence.hpp"
#include "bundle/package_json.hpp"
#include "bundle/reason.hpp"
#include "timeline/linediff.hpp"
#include "util/time.hpp"

namespace morra::verify {

// One capture of the timeline.
struct tlEntry {
  std::string path;          // as given
  std::string capturedAt;    // the manifest's claimed capture time, unparsed
  std::string sourceURL;     // the manifest's source URL
  std::string bundleSha256;  // of the bundle that was checked; empty with a note
  std::string otsInfo;       // the proof's blocks and their standing, or its status; may be empty
  std::string note;          // why the package cannot be verified at all; only path is set besides it
  Reasons reasons;                     // why a checked capture is not verified
  bool pass = false;                   // verified: the chain passed with a proven time
  // Verified but for its text.txt, which is larger than kMaxPageTextBytes:
  // the text is never read, and the next verified capture is compared with
  // the last text read before it rather than after a gap.
  bool textOverBoundOnly = false;
  // The token's time; none without a token result. A token can give the
  // zero point: that time is shown, but it is placed on no axis, given in no
  // JSON document and compared with no claimed time.
  std::optional<util::Instant> tsaT;
  std::optional<util::Instant> claimedT;  // capturedAt read as RFC 3339
  std::optional<util::Instant> provenT;   // the time a passing token proves
  std::optional<util::Instant> blockT;    // when the earliest block proof of work confirmed was mined
  // The token's qualification, when trusted lists were given (or one was
  // demanded); none otherwise, and then no line is written.
  std::optional<Qualification> qualified;
  std::shared_ptr<const PackageResults> results;  // with keepResults; none with a note
  // A verified capture's first image artifact, when the evidence options
  // keep figures (the HTML report).
  std::shared_ptr<const ArtifactFigure> figure;

  // tsaT for display (formatDisplayUTC); empty without a token result.
  std::string tsaTime() const;
  // tsaT unless it is the zero point.
  std::optional<util::Instant> tokenTime() const;
};

struct TimelineOptions {
  // Captures of different source URLs make one timeline, with a warning.
  bool allowMixedSource = false;
  // Keep each package's own results in its record (the JSON document).
  bool keepResults = false;
};

// A claimed capture time later than the token's time by more than this is
// flagged: the token proves the bundle existed no later than its own time.
inline constexpr std::int64_t kLateClaimToleranceSeconds = 300;



// True when tsaT is given and not the zero point, capturedAt reads as an
// RFC 3339 date-time, and that instant lies more than
// kLateClaimToleranceSeconds after tsaT.
bool isLateClaim(std::string_view capturedAt, const std::optional<util::Instant>& tsaT);

// Reads and verifies one package (manifest, time-stamp token, OpenTimestamps
// proof, each on the package's own members) into its record. A path that
// cannot be read, is no package, or whose manifest cannot be read gives a
// record with a note. A text.txt larger than kMaxPageTextBytes is not read:
// the capture is not verified (ReasonKind::TextOverBound). A fault of the inputs beside the package (the trust
// anchor file, the block data) is returned as an error.
// With keepResults the package's own results stay in the record (the JSON
// document).
Result<tlEntry> verifyCapture(const std::string& path, const verify::EvidenceOptions& options,
                              bool keepResults = false);

// The checked captures in timeline order.
struct Timeline {
  std::vector<tlEntry> entries;
  bool mixedSources = false;  // the checked captures name two source URLs or more
};

// Checks the package at every path (verifyCapture, in the order given) and
// puts the records in timeline order. Errors: those of verifyCapture; and,
// of kind Usage, one package (by its bundle digest) given twice, or captures
// of different source URLs without allowMixedSource.
Result<Timeline> checkTimeline(std::span<const std::string> paths, const EvidenceOptions& evidence,
                               const TimelineOptions& options);

// Orders the records by the instant of their claimed time, ties (and records
// without such an instant, which come first) in their given order.
void orderByClaimedTime(std::vector<tlEntry>& entries);

// A verified capture's page text, read again: none when the capture can no
// longer be read as the same bundle.
using CaptureText = std::function<std::optional<std::string>(const tlEntry&)>;

// The page text of the package at entry.path, read through the evidence
// pipeline again; none unless it finds the bundle digest of the first reading
// and a text.txt it could read (or none at all: the empty text).
std::optional<std::string> readCaptureText(const tlEntry& entry, const verify::EvidenceOptions& options);

// A verified capture's change against the last verified capture whose text
// was read: the one before it, or an earlier one when the captures between
// are verified but for a text over its bound (textOverBoundOnly).
struct TimelineChange {
  const verify::LineDiffResult& diff;
  std::size_t against;  // the index of the capture compared with
};

// The walk every form of the report takes over records already in timeline
// order: visit is called for every record in order, after a verified
// capture's text was read again when a neighbour is compared with it (a
// capture whose text cannot be read again is marked unverified with
// ReasonKind::ChangedOnRereading first). change is given only for a verified
// capture that follows a verified one, or verified ones and captures
// textOverBoundOnly. An unverified capture otherwise breaks the chain. Only
// two texts are held at a time, and only while they are compared: the text
// compared with is let go before visit is called, so a visit that writes its
// capture's part of the report keeps memory bounded by one pair, never by the
// number of captures.
using TimelineVisit = std::function<void(std::size_t index, const TimelineChange* change)>;
void walkTimeline(std::vector<tlEntry>& entries, const CaptureText& texts, const TimelineVisit& visit);

// The earlier records (in timeline order) whose proven time lies after the
// proven time of the record at index; empty unless both have a claimed and a
// proven time.
std::vector<std::size_t> provenAfter(const std::vector<tlEntry>& entries, std::size_t index);

// Counts the verified records.
std::size_t verifiedCount(const std::vector<tlEntry>& entries);

}  // namespace morra::verify
