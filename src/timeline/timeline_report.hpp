#pragma once
// A timeline's report in three forms over the same walk: Dutch text
// (timeline_report.cpp), JSON (timeline_json.cpp) and HTML
// (timeline_html.cpp).
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "bundle/evidence.hpp"
#include "timeline/linediff.hpp"
#include "timeline/timeline.hpp"
#include "util/html.hpp"

namespace morra::verify {

// The parenthesis of a "too-large" change: what was to be compared and the
// bound it exceeds, "(N regels te vergelijken, grens 500000)" or "(N bytes te
// vergelijken, grens 8388608)".
std::string tooLargeSizes(const verify::LineDiffResult& diff);

// The report forms write to out as the walk goes, each capture's part before
// the next capture's text is read, for records already in timeline order
// whose checks ended without an error (checkTimeline): nothing that ends the
// run is left to happen once the first part is written. What stands above the
// captures (the counts, the HTML banner and axis) is what the checks found;
// should a capture's text then read as another bundle, its part says so, and
// the end of the text and HTML reports gives the counts after the walk.

// The Dutch report. mixedSources adds the warning line about different
// source URLs.
// chain: the header chain's failures and notes (--btc-chain), listed once for
// all captures in every form; none when no proof had the chain checked.
void writeTimelineReport(std::vector<tlEntry>& entries, bool mixedSources, const CaptureText& texts,
                         std::ostream& out, const std::optional<ChainCheck>& chain = std::nullopt);

// The closing words under the captures, as the text report breaks them into
// lines, for records after the walk: they claim only the changes between
// the verified captures, and name how many captures are not verified.
std::vector<std::string> timelineClosing(const std::vector<tlEntry>& entries);

// The same walk as one JSON document (timeline_json.cpp), ending in a line
// feed: keys in English, times in RFC 3339 UTC, the evidence's texts as they
// are. Its counts come last, after the walk.
void writeTimelineJson(std::vector<tlEntry>& entries, bool mixedSources, const CaptureText& texts,
                       std::ostream& out, const std::optional<ChainCheck>& chain = std::nullopt);

// The same walk as one self-contained, inert HTML document in Dutch
// (timeline_html.cpp).
void writeTimelineHtml(std::vector<tlEntry>& entries, bool mixedSources, const CaptureText& texts,
                       const util::HtmlFooter& footer, std::ostream& out,
                       const std::optional<ChainCheck>& chain = std::nullopt);

}  // namespace morra::verify
