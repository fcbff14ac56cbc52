// A timeline's JSON document: the same walk as the Dutch report, with every
// capture's own results as the verify command writes them (package_json.hpp)
// and each verified change line by line.
#include <algorithm>
#include <ostream>
#include <string_view>

#include "bundle/anchor_text.hpp"
#include "bundle/package_json.hpp"
#include "timeline/timeline_report.hpp"
#include "util/json_writer.hpp"
#include "util/time.hpp"

namespace morra::verify {
namespace {

void timeOrNull(util::JsonWriter& json, const std::optional<util::Instant>& time) {
  if (time) {
    json.string(util::formatRFC3339Nano(*time));
  } else {
    json.null();
  }
}

// The difference's lines in order; the "+ " or "- " each starts with is
// its kind. The coarse method lists none, nor does a change too large to
// compare, which gives the sizes it exceeds instead. A change against an
// earlier capture than the one before names it.
void writeChange(util::JsonWriter& json, const std::vector<tlEntry>& entries, std::size_t index,
                 const TimelineChange& change) {
  const verify::LineDiffResult& diff = change.diff;
  json.beginObject();
  json.key("method").string(diff.Method);
  json.key("added").integer(diff.Added);
  json.key("removed").integer(diff.Removed);
  if (diff.Method == "too-large") {
    json.key("middleLines").integer(diff.MiddleLines);
    json.key("middleBytes").integer(diff.MiddleBytes);
  }
  if (change.against + 1 != index) {
    const tlEntry& against = entries[change.against];
    json.key("comparedWith").beginObject();
    json.key("path").string(against.path);
    json.key("capturedAt").string(against.capturedAt);
    json.endObject();
  }
  json.key("lines").beginArray();
  if (diff.Method != "coarse") {
    std::string_view rest = diff.Diff;
    while (rest.size() >= 2) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      json.beginObject();
      json.key("kind").string(line[0] == '+' ? "added" : "removed");
      json.key("text").string(line.substr(2));
      json.endObject();
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  json.endArray();
  json.endObject();
}

void writeCapture(util::JsonWriter& json, const std::vector<tlEntry>& entries, std::size_t index,
                  const TimelineChange* change) {
  const tlEntry& entry = entries[index];
  json.beginObject();
  json.key("path").string(entry.path);
  if (!entry.note.empty()) {
    json.key("verdict").string("error");
    json.key("error").string(entry.note);
    json.endObject();
    return;
  }
  json.key("verdict").string(entry.pass ? "verified" : "notVerified");
  json.key("capturedAt").string(entry.capturedAt);
  json.key("claimedTime");
  timeOrNull(json, entry.claimedT);
  json.key("sourceUrl").string(entry.sourceURL);
  json.key("bundleSha256").string(entry.bundleSha256);
  json.key("tokenTime");
  timeOrNull(json, entry.tokenTime());
  json.key("provenTime");
  timeOrNull(json, entry.provenT);
  json.key("claimedAfterTokenTime").boolean(isLateClaim(entry.capturedAt, entry.tsaT));
  json.key("claimedAfterProvenEarlier").beginArray();
  for (std::size_t earlier : provenAfter(entries, index)) json.string(entries[earlier].capturedAt);
  json.endArray();
  json.key("reasons").beginArray();
  writeReasonObjects(json, entry.reasons);
  json.endArray();
  json.key("change");
  if (change) {
    writeChange(json, entries, index, *change);
  } else {
    json.null();
  }
  if (entry.results) writeResultMembers(json, entry.results->manifest, entry.results->tsr, entry.results->ots);
  json.endObject();
}

}  // namespace

void writeTimelineJson(std::vector<tlEntry>& entries, bool mixedSources, const CaptureText& texts,
                       std::ostream& out, const std::optional<ChainCheck>& chain) {
  // The writer passes each capture on once it is written: one capture's
  // difference at a time is held, never the document.
  util::JsonWriter json(out);
  json.beginObject();
  json.key("order").string("claimedTime");
  json.key("mixedSources").boolean(mixedSources);
  json.key("captures").beginArray();
  walkTimeline(entries, texts, [&](std::size_t index, const TimelineChange* change) {
    writeCapture(json, entries, index, change);
    json.flush();
  });
  json.endArray();
  // Counted after the walk: a capture that changed on rereading is no
  // longer verified.
  const std::size_t verified = verifiedCount(entries);
  json.key("captureCount").unsignedInteger(entries.size());
  json.key("verifiedCount").unsignedInteger(verified);
  if (chain) {
    json.key("btcChain");
    writeChainFindings(json, *chain);
  }
  json.key("pass").boolean(verified == entries.size());
  json.endObject();
  json.flush();
  out << "\n";
}

}  // namespace morra::verify
