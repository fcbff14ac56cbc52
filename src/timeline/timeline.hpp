#pragma once
// The pieces of the timeline command: one small record per package path, the
// verification of a package into its record, the order of the records, and
// the Dutch report. Page texts are not kept in the records: each is read
// again when it is compared with its neighbour.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/evidence.hpp"
#include "bundle/package_json.hpp"
#include "timeline/linediff.hpp"
#include "util/time.hpp"

namespace morra::cli {

// One capture of the timeline.
struct tlEntry {
  std::string path;          // as written on the command line
  std::string capturedAt;    // the manifest's claimed capture time, unparsed
  std::string sourceURL;     // the manifest's source URL
  std::string bundleSha256;  // of the bundle that was checked; empty with a note
  std::string tsaTime;       // the token's time for display; empty without a token result
  std::string otsInfo;       // the proof's blocks and their standing, or its status; may be empty
  std::string note;          // why the package cannot be verified at all; only path is set besides it
  std::vector<std::string> reasons;    // why a checked capture is not verified, a line each
  bool pass = false;                   // verified: the chain passed with a proven time
  util::Instant tsaT;                  // the token's time; zero without a token result
  std::optional<util::Instant> claimedT;  // capturedAt read as RFC 3339
  std::optional<util::Instant> provenT;   // the time a passing token proves
  std::optional<util::Instant> blockT;    // when the earliest block proof of work confirmed was mined
  std::shared_ptr<const PackageResults> results;  // with keepResults; none with a note
};

struct TimelineOptions {
  bool allowMixedSource = false;
  bool json = false;
};

// A claimed capture time later than the token's time by more than this is
// flagged: the token proves the bundle existed no later than its own time.
inline constexpr std::int64_t kLateClaimToleranceSeconds = 300;

// The reason lines of a capture that the timeline itself adds.
inline constexpr const char* kBadClaimedTime = "geclaimde vastlegtijd is geen geldige RFC 3339-tijd";
inline constexpr const char* kChangedOnRereading =
    "bij herlezen een andere bundle SHA-256: het pakket is intussen gewijzigd";

// first unless it is empty, else second.
std::string firstNonEmpty(std::string_view first, std::string_view second);

// True when tsaT is not the zero point, capturedAt reads as an RFC 3339
// date-time, and that instant lies more than kLateClaimToleranceSeconds
// after tsaT.
bool isLateClaim(std::string_view capturedAt, const util::Instant& tsaT);

// Reads and verifies one package (manifest, time-stamp token, OpenTimestamps
// proof, each on the package's own members) into its record. A path that
// cannot be read, is no package, or whose manifest cannot be read gives a
// record with a note. A fault of the command's own inputs (the trust anchor
// file, the block data) is returned as an error.
// With keepResults the package's own results stay in the record (the JSON
// document).
Result<tlEntry> verifyCapture(const std::string& path, const verify::EvidenceOptions& options,
                              bool keepResults = false);

// Orders the records by the instant of their claimed time, ties (and records
// without such an instant, which come first) in their given order.
void orderByClaimedTime(std::vector<tlEntry>& entries);

// A verified capture's page text, read again: none when the capture can no
// longer be read as the same bundle.
using CaptureText = std::function<std::optional<std::string>(const tlEntry&)>;

// The page text of the package at entry.path, read through the evidence
// pipeline again; none unless it finds the bundle digest of the first reading.
std::optional<std::string> readCaptureText(const tlEntry& entry, const verify::EvidenceOptions& options);

// The report for records already in timeline order. mixedSources adds the
// warning line about different source URLs. Differences are computed only
// between neighbours that both passed, with their texts from texts; a
// capture whose text cannot be read again is marked unverified here, so only
// two texts are held at a time.
// The walk both reports take over records already in timeline order: visit
// is called for every record in order, after a verified capture's text was
// read again when a neighbour is compared with it (a capture whose text
// cannot be read again is marked unverified with kChangedOnRereading first).
// change is the difference against the previous verified capture, given only
// for a verified capture whose predecessor is verified too. Only two texts
// are held at a time.
using TimelineVisit = std::function<void(std::size_t index, const verify::LineDiffResult* change)>;
void walkTimeline(std::vector<tlEntry>& entries, const CaptureText& texts, const TimelineVisit& visit);

// The earlier records (in timeline order) whose proven time lies after the
// proven time of the record at index; empty unless both have a claimed and a
// proven time.
std::vector<std::size_t> provenAfter(const std::vector<tlEntry>& entries, std::size_t index);

std::string formatTimelineReport(std::vector<tlEntry>& entries, bool mixedSources, const CaptureText& texts);

// The same walk as one JSON document (timeline_json.cpp), ending in a line
// feed: keys in English, times in RFC 3339 UTC, the evidence's texts as they
// are.
std::string formatTimelineJson(std::vector<tlEntry>& entries, bool mixedSources, const CaptureText& texts);

}  // namespace morra::cli
