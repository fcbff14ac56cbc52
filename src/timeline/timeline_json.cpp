// A timeline's JSON document: the same walk as the Dutch report, with every
// capture's own results as the verify command writes them (package_json.hpp)
// and each verified change line by line.
#include <algorithm>
#include <string_view>

#include "bundle/anchor_text.hpp"
#include "bundle/package_json.hpp"
#include "timeline/timeline.hpp"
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
// its kind. The coarse method lists none.
void writeChange(util::JsonWriter& json, const verify::LineDiffResult& diff) {
  json.beginObject();
  json.key("method").string(diff.Method);
  json.key("added").integer(diff.Added);
  json.key("removed").integer(diff.Removed);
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
                  const verify::LineDiffResult* change) {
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
  timeOrNull(json, entry.tsaT.isZero() ? std::nullopt : std::optional<util::Instant>(entry.tsaT));
  json.key("provenTime");
  timeOrNull(json, entry.provenT);
  json.key("claimedAfterTokenTime").boolean(isLateClaim(entry.capturedAt, entry.tsaT));
  json.key("claimedAfterProvenEarlier").beginArray();
  for (std::size_t earlier : provenAfter(entries, index)) json.string(entries[earlier].capturedAt);
  json.endArray();
  json.key("reasons").beginArray();
  if (entry.results) writeFailedResultCodes(json, *entry.results);
  for (ReasonKind reason : entry.reasons) {
    json.beginObject();
    json.key("code").string(reasonCode(reason));
    json.key("text").string(reasonText(reason));
    json.endObject();
  }
  json.endArray();
  json.key("change");
  if (change) {
    writeChange(json, *change);
  } else {
    json.null();
  }
  if (entry.results) writeResultMembers(json, entry.results->manifest, entry.results->tsr, entry.results->ots);
  json.endObject();
}

}  // namespace

std::string formatTimelineJson(std::vector<tlEntry>& entries, bool mixedSources, const CaptureText& texts,
                               const std::optional<ChainCheck>& chain) {
  util::JsonWriter json;
  json.beginObject();
  json.key("order").string("claimedTime");
  json.key("mixedSources").boolean(mixedSources);
  json.key("captures").beginArray();
  walkTimeline(entries, texts, [&](std::size_t index, const verify::LineDiffResult* change) {
    writeCapture(json, entries, index, change);
  });
  json.endArray();
  // Counted after the walk: a capture that changed on rereading is no
  // longer verified.
  const auto verified = std::count_if(entries.begin(), entries.end(), [](const tlEntry& e) { return e.pass; });
  json.key("captureCount").unsignedInteger(entries.size());
  json.key("verifiedCount").integer(verified);
  if (chain) {
    json.key("btcChain");
    writeChainFindings(json, *chain);
  }
  json.key("pass").boolean(static_cast<std::size_t>(verified) == entries.size());
  json.endObject();
  return json.text() + "\n";
}

}  // namespace morra::verify
