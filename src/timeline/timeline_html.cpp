// A timeline's HTML report, in Dutch: the verdict, a time axis drawn in SVG
// with every capture at its claimed time and its token's time beside it, then
// per capture its facts and the recomputed change against the previous
// verified capture.
#include <algorithm>
#include <cstdio>
#include <ostream>

#include "bundle/anchor_text.hpp"
#include "bundle/figure_html.hpp"
#include "bundle/qualification_text.hpp"
#include "timeline/linediff.hpp"
#include "timeline/timeline_report.hpp"
#include "util/time.hpp"

namespace morra::verify {
namespace {

using util::htmlCode;
using util::htmlFact;
using util::htmlStatus;
using util::htmlText;

// The SVG has a viewBox and no fixed size, so these are user units that scale with the page. The
// axis runs from kPad to kWidth - kPad, that is from 24 to 736.
constexpr int kWidth = 760;
constexpr int kPad = 24;
constexpr int kAxisY = 34;
// Row i has its markers at 70 + 46 * i and its label 21 below them, which leaves 25 units to the
// next row's markers.
constexpr int kFirstRowY = 70;
constexpr int kRowHeight = 46;

// The note is tested first: a record with a note also has pass false and would otherwise read as
// checked and rejected.
std::string entryStatus(const tlEntry& entry) {
  if (!entry.note.empty()) return htmlStatus(false, "FOUT");
  return htmlStatus(entry.pass, entry.pass ? "GEVERIFIEERD" : "NIET GEVERIFIEERD");
}

// The claimed time a capture is placed at; none for a capture with a note.
std::optional<util::Instant> claimedInstant(const tlEntry& entry) {
  if (!entry.note.empty()) return std::nullopt;
  return entry.claimedT;
}

// The token time a capture is marked at; none for a capture with a note.
std::optional<util::Instant> tokenInstant(const tlEntry& entry) {
  if (!entry.note.empty()) return std::nullopt;
  return entry.tokenTime();
}

std::string num(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

// The span of time the axis shows, from every time it places: at least
// an hour, else a day around the times.
class AxisScale {
 public:
  explicit AxisScale(const std::vector<tlEntry>& entries) {
    std::vector<std::int64_t> times;
    for (const tlEntry& entry : entries) {
      if (auto claimed = claimedInstant(entry)) times.push_back(claimed->seconds);
      if (auto token = tokenInstant(entry)) times.push_back(token->seconds);
      if (entry.note.empty() && entry.blockT) times.push_back(entry.blockT->seconds);
    }
    empty_ = times.empty();
    if (!empty_) {
      first_ = *std::min_element(times.begin(), times.end());
      last_ = *std::max_element(times.begin(), times.end());
    }
    if (last_ - first_ < 3600) {
      first_ -= 43200;
      last_ += 43200;
    }
  }

  // No time to place: the axis line is left out.
  bool empty() const { return empty_; }
  std::int64_t first() const { return first_; }
  std::int64_t last() const { return last_; }
  // The horizontal position of an instant.
  double x(std::int64_t seconds) const {
    return kPad + static_cast<double>(seconds - first_) / static_cast<double>(last_ - first_) * (kWidth - 2 * kPad);
  }

 private:
  bool empty_ = true;
  std::int64_t first_ = 0;
  std::int64_t last_ = 0;
};

// The axis line with its ticks, each labelled with its date.
std::string axisLine(const AxisScale& scale) {
  std::string svg = "<line x1=\"" + num(kPad) + "\" y1=\"" + num(kAxisY) + "\" x2=\"" + num(kWidth - kPad) +
                    "\" y2=\"" + num(kAxisY) + "\" stroke=\"#333\"/>\n";
  constexpr int kTicks = 4;
  for (int i = 0; i <= kTicks; ++i) {
    const std::int64_t t = scale.first() + (scale.last() - scale.first()) * i / kTicks;
    const std::string tx = num(scale.x(t));
    const char* anchor = i == 0 ? "start" : i == kTicks ? "end" : "middle";
    svg += "<line x1=\"" + tx + "\" y1=\"" + num(kAxisY - 4) + "\" x2=\"" + tx + "\" y2=\"" + num(kAxisY + 4) +
           "\" stroke=\"#333\"/><text x=\"" + tx + "\" y=\"" + num(kAxisY - 10) + "\" text-anchor=\"" + anchor +
           "\">" + util::formatRFC3339Seconds(util::Instant{t, 0}).substr(0, 10) + "</text>\n";
  }
  return svg;
}

// The text under a capture's row: its number, claimed time and standing,
// or its path and FOUT.
std::string rowLabel(const tlEntry& entry, std::size_t index) {
  std::string label = std::to_string(index + 1) + ". ";
  if (!entry.note.empty()) return label + "FOUT: " + htmlText(entry.path);
  label += htmlText(firstNonEmpty(entry.capturedAt, "(geen tijd)")) + " (geclaimd) — " +
           (entry.pass ? "GEVERIFIEERD" : "NIET GEVERIFIEERD");
  if (entry.tsaT) label += " · RFC-3161 " + htmlText(entry.tsaTime());
  if (!entry.otsInfo.empty()) label += " · OTS " + htmlText(entry.otsInfo);
  return label;
}

// One capture's row: a dashed line from its claimed time to its token's, a
// diamond at the token's time, a square at the block's, a dot at the
// claimed time, and its label.
std::string captureRow(const tlEntry& entry, std::size_t index, const AxisScale& scale) {
  const double y = kFirstRowY + static_cast<double>(index) * kRowHeight;
  const std::string cy = num(y);
  const std::optional<util::Instant> claimed = claimedInstant(entry);
  const std::optional<util::Instant> token = tokenInstant(entry);
  std::string svg;
  if (claimed && token) {
    svg += "<line x1=\"" + num(scale.x(claimed->seconds)) + "\" y1=\"" + cy + "\" x2=\"" +
           num(scale.x(token->seconds)) + "\" y2=\"" + cy + "\" stroke=\"#888\" stroke-dasharray=\"3 3\"/>\n";
  }
  if (token) {
    const double tx = scale.x(token->seconds);
    svg += "<path d=\"M " + num(tx) + " " + num(y - 7) + " L " + num(tx + 7) + " " + cy + " L " + num(tx) + " " +
           num(y + 7) + " L " + num(tx - 7) + " " + cy + " Z\" fill=\"#6a3d9a\"/>\n";
  }
  if (entry.note.empty() && entry.blockT) {
    const double bx = scale.x(entry.blockT->seconds);
    svg += "<rect x=\"" + num(bx - 6) + "\" y=\"" + num(y - 6) + "\" width=\"12\" height=\"12\" fill=\"#b15928\"/>\n";
  }
  if (claimed) {
    svg += "<circle cx=\"" + num(scale.x(claimed->seconds)) + "\" cy=\"" + cy + "\" r=\"6\" " +
           (entry.pass ? "fill=\"#0b5d1e\"" : "fill=\"#fff\" stroke=\"#8a1111\" stroke-width=\"2\" "
                                              "stroke-dasharray=\"2 2\"") +
           "/>\n";
  }
  svg += "<text x=\"" + num(kPad) + "\" y=\"" + num(y + 21) + "\"" + (entry.pass ? "" : " fill=\"#8a1111\"") + ">" +
         rowLabel(entry, index) + "</text>\n";
  return svg;
}

// The legend under the rows at legendY; the block's square only when a
// capture has one.
std::string axisLegend(int legendY, bool anyBlock) {
  const std::string ly = num(legendY + 16);
  std::string svg = "<circle cx=\"" + num(kPad + 6) + "\" cy=\"" + num(legendY + 12) +
                    "\" r=\"5\" fill=\"#0b5d1e\"/><text x=\"" + num(kPad + 16) + "\" y=\"" + ly +
                    "\">geclaimde vastlegtijd (geverifieerd)</text>\n";
  svg += "<circle cx=\"" + num(kPad + 256) + "\" cy=\"" + num(legendY + 12) +
         "\" r=\"5\" fill=\"#fff\" stroke=\"#8a1111\" stroke-width=\"2\" stroke-dasharray=\"2 2\"/><text x=\"" +
         num(kPad + 266) + "\" y=\"" + ly + "\">NIET geverifieerd</text>\n";
  svg += "<path d=\"M " + num(kPad + 406) + " " + num(legendY + 6) + " l 6 6 l -6 6 l -6 -6 Z\" fill=\"#6a3d9a\"/>" +
         "<text x=\"" + num(kPad + 418) + "\" y=\"" + ly + "\">RFC-3161-tijdstempel (niet later dan)</text>\n";
  if (anyBlock) {
    svg += "<rect x=\"" + num(kPad + 1) + "\" y=\"" + num(legendY + 27) +
           "\" width=\"10\" height=\"10\" fill=\"#b15928\"/><text x=\"" + num(kPad + 16) + "\" y=\"" +
           num(legendY + 36) + "\">bitcoin-bloktijd (door proof of work bevestigd; niet later dan)</text>\n";
  }
  return svg;
}

// The time axis: one row per capture, a dot at the claimed time (filled when
// verified, hollow and dashed when not) and a diamond at the token's time.
std::string timeAxis(const std::vector<tlEntry>& entries) {
  const bool anyBlock = std::any_of(entries.begin(), entries.end(), [](const tlEntry& e) { return e.blockT.has_value(); });
  const int legendRows = anyBlock ? 2 : 1;
  const int legendY = kFirstRowY + static_cast<int>(entries.size()) * kRowHeight;
  const int height = legendY + 10 + 20 * legendRows;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string(kWidth) + " " +
                    std::to_string(height) +
                    "\" role=\"img\" aria-label=\"Tijdas: geclaimde vastlegtijd en RFC-3161-tijdstempel per capture\">\n";
  const AxisScale scale(entries);
  if (!scale.empty()) svg += axisLine(scale);
  for (std::size_t i = 0; i < entries.size(); ++i) svg += captureRow(entries[i], i, scale);
  svg += axisLegend(legendY, anyBlock);
  return svg + "</svg>\n";
}

// The recomputed change against the previous verified capture.
std::string change(const verify::LineDiffResult& diff) {
  if (!diff.Changed) return "<p>Δ t.o.v. vorige geverifieerde capture: geen wijziging in de tekst</p>\n";
  // Must come before the counts are written: this method sets Changed but leaves both counts at 0,
  // which would read as a change of nothing.
  if (diff.Method == "too-large") {
    return "<p>Δ t.o.v. vorige geverifieerde capture: wijziging te groot om te tonen " + tooLargeSizes(diff) +
           "</p>\n";
  }
  std::string out = "<p>Δ t.o.v. vorige geverifieerde capture: <strong>+" + std::to_string(diff.Added) + " −" +
                    std::to_string(diff.Removed) +
                    "</strong> (onafhankelijk herberekend uit de geverifieerde teksten)</p>\n<div class=\"diff\">\n";
  // The line feed that ends the last difference line is dropped, or the loop would write an empty
  // row after it. An added empty line at the end survives as "+ ", since only line feeds are cut.
  std::string_view rest = diff.Diff;
  while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  for (;;) {
    std::size_t end = rest.find('\n');
    // Without a further line feed, end is npos and substr takes all that is left, so the last
    // piece is written before the loop stops.
    std::string_view line = rest.substr(0, end);
    // The two-byte prefix becomes a separate sign element and is cut from the text. The coarse
    // notice starts with "@@" and so takes the last branch, without a sign.
    if (line.starts_with("+ ")) {
      out += "<div class=\"add\"><span class=\"sign\">+</span>" + htmlText(line.substr(2)) + "</div>\n";
    } else if (line.starts_with("- ")) {
      out += "<div class=\"del\"><span class=\"sign\">−</span>" + htmlText(line.substr(2)) + "</div>\n";
    } else {
      out += "<div>" + htmlText(line) + "</div>\n";
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out + "</div>\n";
}

// One capture's section.
std::string captureSection(const std::vector<tlEntry>& entries, std::size_t index, const TimelineChange* diff) {
  const tlEntry& entry = entries[index];
  std::string out = "<section class=\"capture\">\n<h3>" + std::to_string(index + 1) + ". " + entryStatus(entry) + " ";
  if (!entry.note.empty()) {
    return out + htmlCode(entry.path) + "</h3>\n<p>" + htmlText(entry.note) + "</p>\n</section>\n";
  }
  out += htmlCode(firstNonEmpty(entry.capturedAt, "(geen tijd)")) + " (geclaimd)</h3>\n<table class=\"facts\">\n";
  out += htmlFact("bron", htmlCode(entry.sourceURL));
  out += htmlFact("pakket", htmlCode(entry.path));
  if (entry.tsaT || !entry.otsInfo.empty()) {
    out += htmlFact("RFC-3161", htmlText(firstNonEmpty(entry.tsaTime(), "-")));
    out += htmlFact("OTS", htmlText(firstNonEmpty(entry.otsInfo, "-")));
  }
  if (entry.qualified) {
    out += htmlFact("gekwalificeerd", htmlStatus(entry.qualified->answer == Qualification::Answer::Yes,
                                                 htmlText(qualificationTextDutch(*entry.qualified))));
  }
  out += "</table>\n";
  if (isLateClaim(entry.capturedAt, entry.tsaT)) {
    out += "<p class=\"warn\">⚠ geclaimde vastlegtijd ligt NA het RFC-3161-tijdstempel — controleer.</p>\n";
  }
  for (std::size_t earlier : provenAfter(entries, index)) {
    out += "<p class=\"warn\">⚠ geclaimd NA de capture van " + htmlText(entries[earlier].capturedAt) +
           ", maar de bewezen tijd ligt ervóór — controleer de volgorde.</p>\n";
  }
  for (const Reason& reason : entry.reasons) {
    out += "<p class=\"fail\">✗ " + htmlText(reasonText(reason)) + "</p>\n";
  }
  if (entry.textOverBoundOnly) {
    out += "<p>(diff overgeslagen — tekst niet gelezen; de keten loopt door met de laatst gelezen tekst)</p>\n";
  } else if (!entry.pass) {
    out += "<p>(diff overgeslagen — niet geverifieerd; hiaat in de keten)</p>\n";
  } else if (diff != nullptr) {
    if (diff->against + 1 != index) {
      const tlEntry& against = entries[diff->against];
      out += "<p>vergeleken met de laatst gelezen tekst: de capture van " + htmlCode(against.capturedAt) + " (" +
             htmlCode(against.path) + ")</p>\n";
    }
    out += change(diff->diff);
  }
  if (entry.pass && entry.figure) out += figureHtml(*entry.figure, "nl");
  return out + "</section>\n";
}

}  // namespace

void writeTimelineHtml(std::vector<tlEntry>& entries, bool mixedSources, const CaptureText& texts,
                       const util::HtmlFooter& footer, std::ostream& out,
                       const std::optional<ChainCheck>& chain) {
  // The banner and the axis show what the checks found; the captures follow
  // one by one as the walk reads their texts.
  const std::size_t verified = verifiedCount(entries);
  const std::size_t total = entries.size();
  const bool allPass = verified == total;
  const std::string counts = std::to_string(total) + " bewijspakketten (" + std::to_string(verified) +
                             " geverifieerd, " + std::to_string(total - verified) + " NIET geverifieerd)";

  std::string head = util::htmlDocumentHead("nl", "morra-verify: geverifieerde wijzigingsgeschiedenis");
  head += "<h1>Geverifieerde wijzigingsgeschiedenis</h1>\n";
  head += std::string("<div class=\"banner ") + (allPass ? "pass" : "fail") + "\">\n<p>" +
          (allPass ? "TIJDLIJN: GEVERIFIEERD" : "TIJDLIJN: NIET VOLLEDIG GEVERIFIEERD") + "</p>\n<p class=\"detail\">" +
          counts + "</p>\n</div>\n";
  head += "<table class=\"facts\">\n";
  head += htmlFact("bewijspakketten", std::to_string(total) + " (" + std::to_string(verified) + " geverifieerd, " +
                                          std::to_string(total - verified) + " NIET geverifieerd)");
  head += htmlFact("volgorde", "op geclaimde vastlegtijd (in het geankerde manifest; RFC-3161/OTS bewijzen 'niet "
                               "later dan')");
  if (mixedSources) head += htmlFact("WAARSCHUWING", htmlStatus(false, "gemengde bron-URLs (--allow-mixed-source)."));
  head += "</table>\n";
  if (chain) head += chainFindingsHtml(*chain);
  head += "<h2>Tijdas</h2>\n" + timeAxis(entries) + "<h2>Captures</h2>\n";
  // Everything above the captures is written before the walk starts, because the walk changes pass
  // in these same records.
  out << head;
  // Assigning a new string lets the head's memory go before page texts are read; clear() would
  // normally keep the buffer.
  head = std::string();

  // The walk alters entries and the lambda reads them by reference, so each section shows the
  // state just set. Flushing hands each part on before the next text is read.
  walkTimeline(entries, texts, [&](std::size_t index, const TimelineChange* diff) {
    out << captureSection(entries, index, diff);
    out.flush();
  });

  // A capture whose text read as another bundle is no longer verified: the
  // banner above no longer holds, and the end says so.
  const std::size_t after = verifiedCount(entries);
  // The walk only ever turns pass off, so after cannot exceed verified and the unsigned
  // subtraction cannot wrap. With 5 captures, 4 verified and one changed on rereading, this says 1
  // changed, 3 verified and 2 not.
  if (after != verified) {
    out << "<div class=\"banner fail\">\n<p>TIJDLIJN: NIET VOLLEDIG GEVERIFIEERD</p>\n<p class=\"detail\">bij herlezen "
           "gewijzigd: "
        << verified - after << " capture(s); na herlezen " << after << " geverifieerd, " << total - after
        << " NIET geverifieerd (de telling bovenaan is die van de eerste lezing)</p>\n</div>\n";
  }
  std::string closing;
  // Asked for after the walk, as these lines count the unverified captures. The text report's
  // separate lines are joined by spaces into one paragraph and escaped once as a whole.
  for (const std::string& line : timelineClosing(entries)) closing += (closing.empty() ? "" : " ") + line;
  out << "<p class=\"proves\">" << htmlText(closing) << "</p>\n";
  out << util::htmlDocumentTail("nl", footer);
}

}  // namespace morra::verify
