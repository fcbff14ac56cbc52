#pragma once
// The pieces of the timeline command: one entry per package path, the
// verification of a package into its entry, and the Dutch report.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/time.hpp"
#include "verify/ots.hpp"

namespace morra::cli {

// One capture of the timeline.
struct tlEntry {
  std::string path;        // as written on the command line
  std::string capturedAt;  // the manifest's claimed capture time, unparsed
  std::string sourceURL;   // the manifest's source URL
  std::string tsaTime;     // the token's time for display; empty without a token result
  std::string otsInfo;     // "blok " and block heights, or the proof's status; may be empty
  std::string text;        // the bundle's top-level text.txt; empty when there is none
  std::string note;        // why the package cannot be verified at all; only path is set besides it
  bool pass = false;       // the whole verification chain passed
  util::Instant tsaT;      // the token's time; zero without a token result
};

struct TimelineOptions {
  bool allowMixedSource = false;
  bool requirePinnedTsa = false;
  bool atTokenTime = false;
  bool otsRequireBitcoin = false;
};

// A claimed capture time later than the token's time by more than this is
// flagged: the token proves the bundle existed no later than its own time.
inline constexpr std::int64_t kLateClaimToleranceSeconds = 300;

// first unless it is empty, else second.
std::string firstNonEmpty(std::string_view first, std::string_view second);

// "blok " and the non-zero Bitcoin block heights in attestation order joined
// by ","; the proof's status when there is no such height.
std::string otsSummary(const verify::OTSResult& result);

// True when tsaT is not the zero point, capturedAt reads as an RFC 3339
// date-time, and that instant lies more than kLateClaimToleranceSeconds
// after tsaT.
bool isLateClaim(std::string_view capturedAt, const util::Instant& tsaT);

// Reads and verifies one package (manifest, time-stamp token, OpenTimestamps
// proof, each on the package's own members) into its entry. Never fails: a
// path that cannot be read, is no package, or whose manifest cannot be read
// gives an entry with a note.
tlEntry verifyCapture(const std::string& path, const TimelineOptions& options);

// The report for entries already in timeline order. mixedSources adds the
// warning line about different source URLs. Differences are computed only
// between neighbours that both passed.
std::string formatTimelineReport(const std::vector<tlEntry>& entries, bool mixedSources);

}  // namespace morra::cli
