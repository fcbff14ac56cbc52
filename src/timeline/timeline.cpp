// A timeline's checks: each package verified into its record, the records
// put in timeline order, and the walk that compares the page texts of
// neighbouring verified captures.
#include "timeline/timeline.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <span>

#include "bundle/anchor_text.hpp"
#include "timeline/linediff.hpp"
#include "util/progress.hpp"
#include "util/quote.hpp"

namespace morra::verify {
namespace {

constexpr const char* kNotAPackageNote =
    "geen bewijspakket.zip (verwacht bundle.zip + timestamp.tsr + bundle.zip.ots)";

// Whether the next capture that reads a text, past those verified but for a
// text over its bound, is verified: then it is compared with this one.
bool nextCompares(const std::vector<tlEntry>& entries, std::size_t index) {
  for (std::size_t next = index + 1; next < entries.size(); ++next) {
    if (entries[next].textOverBoundOnly) continue;
    return entries[next].pass && entries[next].note.empty();
  }
  return false;
}

}  // namespace

std::size_t verifiedCount(const std::vector<tlEntry>& entries) {
  return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const tlEntry& e) { return e.pass; }));
}

std::vector<std::size_t> provenAfter(const std::vector<tlEntry>& entries, std::size_t index) {
  const tlEntry& current = entries[index];
  std::vector<std::size_t> found;
  if (!current.provenT || !current.claimedT) return found;
  for (std::size_t i = 0; i < index; ++i) {
    const tlEntry& earlier = entries[i];
    if (!earlier.provenT || !earlier.claimedT || !(*earlier.claimedT < *current.claimedT)) continue;
    if (*earlier.provenT > *current.provenT) found.push_back(i);
  }
  return found;
}

std::string tlEntry::tsaTime() const { return tsaT ? util::formatDisplayUTC(*tsaT) : std::string(); }

std::optional<util::Instant> tlEntry::tokenTime() const {
  if (!tsaT || tsaT->isZero()) return std::nullopt;
  return tsaT;
}

bool isLateClaim(std::string_view capturedAt, const std::optional<util::Instant>& tsaT) {
  if (!tsaT || tsaT->isZero() || capturedAt.empty()) return false;
  std::optional<util::Instant> claimed = util::parseRFC3339(capturedAt);
  if (!claimed) return false;
  const util::Instant latest{tsaT->seconds + kLateClaimToleranceSeconds, tsaT->nanoseconds};
  return *claimed > latest;
}

Result<tlEntry> verifyCapture(const std::string& path, const verify::EvidenceOptions& options, bool keepResults) {
  tlEntry entry;
  entry.path = path;
  verify::EvidenceOptions captureOptions = options;
  captureOptions.kinds = verify::EvidenceKinds::PackagesOnly;
  captureOptions.wantDigest = true;
  captureOptions.textMember = "text.txt";
  captureOptions.textReading = verify::TextReading::SizeOnly;
  verify::Evidence evidence = verify::verifyEvidenceFile(path, captureOptions);
  switch (evidence.fault) {
    case verify::EvidenceFault::None:
      break;
    case verify::EvidenceFault::Unreadable:
    case verify::EvidenceFault::Damaged:
      entry.note = "kon niet lezen: " + evidence.error;
      return entry;
    case verify::EvidenceFault::Refused:
      entry.note = "zip geweigerd: " + evidence.error;
      return entry;
    case verify::EvidenceFault::NotAPackage:
      entry.note = kNotAPackageNote;
      return entry;
    case verify::EvidenceFault::Ambiguous:
      entry.note = kindClashTextDutch(*evidence.clash);
      return entry;
    case verify::EvidenceFault::Bundle:
      entry.note = "manifest: " + evidence.error;
      return entry;
    case verify::EvidenceFault::Sidecar:
      return fail(evidence.error);
  }
  entry.capturedAt = evidence.bundle.Manifest.CapturedAt;
  entry.sourceURL = evidence.bundle.Manifest.SourceURL;
  entry.bundleSha256 = evidence.bundleSha256;
  entry.claimedT = util::parseRFC3339(entry.capturedAt);
  // Recorded whether or not the token passed: the report shows it. A token
  // that a flag demanded and that is missing has no time to show.
  if (evidence.tsr && !evidence.tokenMissing) entry.tsaT = evidence.tsr->TimestampUTC;
  if (evidence.tokenProvesTime()) entry.provenT = evidence.tsr->TimestampUTC;
  if (evidence.tsr) entry.qualified = evidence.tsr->Qualified;
  if (evidence.ots && !evidence.proofMissing) {
    entry.otsInfo = otsSummary(*evidence.ots);
    // The earliest block that proof of work confirmed: when it was mined.
    if (evidence.ots->Pass) {
      for (const verify::BTCChainBlock& block : evidence.ots->BTCChain) {
        if (!block.Confirmed) continue;
        auto mined = util::parseRFC3339(block.BlockTime);
        if (mined && (!entry.blockT || *mined < *entry.blockT)) entry.blockT = mined;
      }
    }
  }
  // Verified only with an anchor that proves a time, every anchor passing,
  // the anchor each strict flag demands, and a claimed time that can be
  // placed in the order.
  entry.pass = evidence.anchored() && entry.claimedT.has_value();
  entry.reasons = evidence.reasons();
  if (!entry.claimedT) entry.reasons.push_back({ReasonKind::BadClaimedTime, {}});
  // A text over its bound cannot be compared: read as empty it would show
  // every line of its neighbours as changed. The capture is not verified;
  // if nothing else keeps it from that, the chain of texts runs on past it.
  if (evidence.textSize && *evidence.textSize > kMaxPageTextBytes) {
    entry.reasons.push_back({ReasonKind::TextOverBound, {}});
    entry.textOverBoundOnly = entry.pass;
    entry.pass = false;
  }
  // Only a verified capture shows its image; another's bytes go back to the
  // report's budget at once.
  if (!evidence.bundle.Figures.empty()) {
    if (entry.pass) {
      entry.figure = evidence.bundle.Figures.front();
    } else if (options.figures.budget != nullptr) {
      options.figures.budget->giveBack(evidence.bundle.Figures.front()->Bytes.size());
    }
  }
  if (keepResults) entry.results = takeResults(evidence);
  return entry;
}

Result<Timeline> checkTimeline(std::span<const std::string> paths, const EvidenceOptions& evidence,
                               const TimelineOptions& options) {
  Timeline timeline;
  timeline.entries.reserve(paths.size());
  for (const std::string& path : paths) {
    util::progress::item(timeline.entries.size() + 1, paths.size(), "package");
    auto entry = verifyCapture(path, evidence, options.keepResults);
    if (!entry) return Unexpected(std::move(entry).error());
    timeline.entries.push_back(std::move(*entry));
  }

  // The same package twice is no history: a usage error naming both paths.
  std::map<std::string, const std::string*> firstPath;
  for (const tlEntry& entry : timeline.entries) {
    if (entry.bundleSha256.empty()) continue;
    auto [it, fresh] = firstPath.emplace(entry.bundleSha256, &entry.path);
    if (!fresh) {
      return fail("timeline: hetzelfde bewijspakket (zelfde bundle SHA-256) is twee keer opgegeven: " +
                      util::displaySafe(*it->second) + " en " + util::displaySafe(entry.path),
                  ErrorKind::Usage);
    }
  }

  orderByClaimedTime(timeline.entries);

  // Every checked capture has a source, the empty one included.
  std::set<std::string> sources;
  for (const tlEntry& entry : timeline.entries) {
    if (entry.note.empty()) sources.insert(entry.sourceURL);
  }
  timeline.mixedSources = sources.size() >= 2;
  if (timeline.mixedSources && !options.allowMixedSource) {
    std::string message = "timeline: de captures hebben VERSCHILLENDE bron-URLs — dit is geen coherente geschiedenis:\n";
    for (const std::string& source : sources) {
      message += "  - " + (source.empty() ? std::string("(geen bron-URL)") : util::displaySafe(source)) + "\n";
    }
    message += "Gebruik --allow-mixed-source om toch door te gaan.";
    return fail(std::move(message), ErrorKind::Usage);
  }
  return timeline;
}

void orderByClaimedTime(std::vector<tlEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const tlEntry& a, const tlEntry& b) {
    if (!b.claimedT) return false;
    if (!a.claimedT) return true;
    return *a.claimedT < *b.claimedT;
  });
}

std::optional<std::string> readCaptureText(const tlEntry& entry, const verify::EvidenceOptions& options) {
  verify::EvidenceOptions textOptions = options;
  textOptions.kinds = verify::EvidenceKinds::PackagesOnly;
  textOptions.wantDigest = true;
  textOptions.textMember = "text.txt";
  textOptions.figures = {};  // the image was kept by the first reading
  verify::Evidence evidence = verify::verifyEvidenceFile(entry.path, textOptions);
  if (evidence.fault != verify::EvidenceFault::None || evidence.bundleSha256 != entry.bundleSha256) {
    return std::nullopt;
  }
  // The text of the member whose digest the manifest check confirmed; a
  // bundle without it has the empty text. One that is there but was not
  // read has no text to compare (over its bound, which the first reading
  // would have found in the same bundle).
  if (evidence.text) return std::move(*evidence.text);
  if (evidence.textSize) return std::nullopt;
  return std::string();
}

void walkTimeline(std::vector<tlEntry>& entries, const CaptureText& texts, const TimelineVisit& visit) {
  // The last text read of a verified capture, and whose it is. An entry that
  // is not verified breaks the chain, so no difference is computed across a
  // gap; one verified but for a text over its bound does not, as its text is
  // never read: the next verified capture is compared with the last text that
  // was.
  std::optional<std::string> previous;
  std::size_t previousIndex = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    tlEntry& entry = entries[i];
    if (entry.textOverBoundOnly) {
      visit(i, nullptr);
      continue;
    }
    if (!entry.note.empty()) {
      previous.reset();
      visit(i, nullptr);
      continue;
    }
    // The text is read only when a neighbour is compared with it.
    std::optional<std::string> text;
    if (entry.pass && (previous || nextCompares(entries, i))) {
      text = texts(entry);
      if (!text) {
        entry.pass = false;
        entry.reasons.push_back({ReasonKind::ChangedOnRereading, {}});
      }
    }
    if (!entry.pass) {
      previous.reset();
      visit(i, nullptr);
      continue;
    }
    std::optional<verify::LineDiffResult> diff;
    if (previous) diff = verify::LineDiff(*previous, *text);
    const std::size_t against = previousIndex;
    // The older text goes before the visit writes: one pair at a time.
    previous = std::move(text);
    previousIndex = i;
    if (diff) {
      const TimelineChange change{*diff, against};
      visit(i, &change);
    } else {
      visit(i, nullptr);
    }
  }
}

}  // namespace morra::verify
