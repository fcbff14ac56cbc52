// A timeline's Dutch text report, written capture by capture as the walk
// reads the texts; and the wording the HTML report shares with it.
#include "timeline/timeline_report.hpp"

#include <ostream>
#include <string_view>

#include "bundle/anchor_text.hpp"
#include "bundle/qualification_text.hpp"
#include "util/quote.hpp"

namespace morra::verify {
namespace {

// The Δ line and the difference lines of one verified capture against the
// previous verified one.
std::string formatChange(const verify::LineDiffResult& diff) {
  // The two early returns come first because their cases have no difference lines to show: an
  // unchanged text gets one fixed sentence, and a "too-large" change gives only its sizes, not
  // Added and Removed.
  if (!diff.Changed) return "   Δ t.o.v. vorige geverifieerde capture: geen wijziging in de tekst\n";
  if (diff.Method == "too-large") {
    return "   Δ t.o.v. vorige geverifieerde capture: wijziging te groot om te tonen " + tooLargeSizes(diff) + "\n";
  }
  std::string out = "   Δ t.o.v. vorige geverifieerde capture: +" + std::to_string(diff.Added) + " −" +
                    std::to_string(diff.Removed) +
                    "  (onafhankelijk herberekend uit de geverifieerde teksten)\n";
  // Trailing line feeds are cut off so that the split below does not end in blank rows:
  // "+a\n-b\n\n" gives two rows. A Diff that is empty or holds only line feeds still gives one row
  // of bare indentation.
  std::string_view rest = diff.Diff;
  while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  // Every piece is written, the last one too, even when it is empty.
  for (;;) {
    std::size_t end = rest.find('\n');
    // Each piece goes through displaySafe after the split, so the line feeds that separate the
    // rows are never part of what it is given.
    out += "       " + util::displaySafe(rest.substr(0, end)) + "\n";
    // This test must stand before the remove_prefix: npos + 1 wraps to 0, so nothing would be
    // removed and the loop would write the last piece forever.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

// One warning per earlier capture (in claimed order) whose proven time lies
// after this capture's proven time.
std::string orderWarnings(const std::vector<tlEntry>& entries, std::size_t index) {
  std::string out;
  for (std::size_t i : provenAfter(entries, index)) {
    out += "   ⚠ geclaimd NA de capture van " + util::displaySafe(entries[i].capturedAt) +
           ", maar de bewezen tijd ligt ervóór — controleer de volgorde.\n";
  }
  return out;
}

// The lines of one capture, the blank line after it included.
std::string formatCapture(const std::vector<tlEntry>& entries, std::size_t index, const TimelineChange* change) {
  const tlEntry& entry = entries[index];
  // A note takes the place of the whole block: the path and the note are written, and times,
  // source, reasons and difference are left out, whatever pass says.
  if (!entry.note.empty()) {
    return "[FOUT]              " + util::displaySafe(entry.path) + "\n   " + util::displaySafe(entry.note) + "\n\n";
  }
  std::string out = std::string("[") + (entry.pass ? "GEVERIFIEERD    " : "NIET GEVERIFIEERD") + "]  " +
                    util::displaySafe(firstNonEmpty(entry.capturedAt, "(geen tijd)")) + " (geclaimd)\n";
  out += "   bron     : " + util::displaySafe(entry.sourceURL) + "\n";
  // One of the two proofs is enough for this line; the absent one shows as "-".
  if (entry.tsaT || !entry.otsInfo.empty()) {
    out += "   RFC-3161 : " + firstNonEmpty(entry.tsaTime(), "-") + "    OTS : " + firstNonEmpty(entry.otsInfo, "-") +
           "\n";
  }
  if (entry.qualified) {
    out += "   gekwalificeerd: " + util::displaySafe(qualificationTextDutch(*entry.qualified)) + "\n";
  }
  if (isLateClaim(entry.capturedAt, entry.tsaT)) {
    out += "   ⚠ geclaimde vastlegtijd ligt NA het RFC-3161-tijdstempel — controleer.\n";
  }
  out += orderWarnings(entries, index);
  for (const Reason& reason : entry.reasons) out += "   ✗ " + util::displaySafe(reasonText(reason)) + "\n";
  // Tested before pass, so a text that was only over the bound gets the wording that the chain
  // goes on, not the one about a gap. A passing capture without a change gets no Δ line at all.
  if (entry.textOverBoundOnly) {
    out += "   (diff overgeslagen — tekst niet gelezen; de keten loopt door met de laatst gelezen tekst)\n";
  } else if (!entry.pass) {
    out += "   (diff overgeslagen — niet geverifieerd; hiaat in de keten)\n";
  } else if (change) {
    // The extra line appears only when captures were skipped: for index 4, against 3 adds nothing,
    // while against 2 names that capture. Adding to against, rather than subtracting from index,
    // avoids unsigned wrap at index 0.
    if (change->against + 1 != index) {
      const tlEntry& against = entries[change->against];
      out += "   vergeleken met de laatst gelezen tekst: de capture van " + util::displaySafe(against.capturedAt) +
             " (" + util::displaySafe(against.path) + ")\n";
    }
    out += formatChange(change->diff);
  }
  return out + "\n";
}

}  // namespace

std::string tooLargeSizes(const verify::LineDiffResult& diff) {
  if (verify::overLineBound(diff)) {
    return "(" + std::to_string(diff.MiddleLines) + " regels te vergelijken, grens " +
           std::to_string(verify::kMaxDiffLines) + ")";
  }
  return "(" + std::to_string(diff.MiddleBytes) + " bytes te vergelijken, grens " +
         std::to_string(verify::kMaxDiffBytes) + ")";
}

// The entries are not const because the walk can withdraw a capture's verification. That is why
// the count is taken both before and after it.
void writeTimelineReport(std::vector<tlEntry>& entries, bool mixedSources, const CaptureText& texts,
                         std::ostream& out, const std::optional<ChainCheck>& chain) {
  const std::size_t total = entries.size();
  const std::size_t verified = verifiedCount(entries);
  out << "=== Geverifieerde wijzigingsgeschiedenis ===\n";
  out << "bewijspakketten : " << total << "  (" << verified << " geverifieerd, " << total - verified
      << " NIET geverifieerd)\n";
  out << "volgorde        : op geclaimde vastlegtijd (in het geankerde manifest; RFC-3161/OTS bewijzen 'niet later "
         "dan')\n";
  if (mixedSources) out << "WAARSCHUWING     : gemengde bron-URLs (--allow-mixed-source).\n";
  if (chain) out << chainFindingsText(*chain);
  out << "\n";
  // Each block is formatted inside the walk's callback, so it shows the entry as the walk has left
  // it by then, and is flushed before the walk goes on.
  walkTimeline(entries, texts, [&](std::size_t i, const TimelineChange* change) {
    out << formatCapture(entries, i, change);
    out.flush();
  });
  // The counts above are those of the checks; a capture whose text then
  // read as another bundle is no longer verified.
  const std::size_t after = verifiedCount(entries);
  // The unsigned subtraction below relies on the walk only lowering the count. With 5 captures, 4
  // verified before and 3 after, it reports 1 changed, 3 verified and 2 not.
  if (after != verified) {
    out << "⚠ bij herlezen gewijzigd: " << verified - after << " capture(s); na herlezen " << after
        << " geverifieerd, " << total - after << " NIET geverifieerd (de telling bovenaan is die van de eerste "
           "lezing).\n\n";
  }
  for (const std::string& line : timelineClosing(entries)) out << line << "\n";
}

std::vector<std::string> timelineClosing(const std::vector<tlEntry>& entries) {
  std::vector<std::string> lines = {
      "Let op: dit toont uitsluitend de wijzigingen tussen de AANGEBODEN, geverifieerde captures."};
  const std::size_t total = entries.size();
  const std::size_t unverified = total - verifiedCount(entries);
  // With every capture verified this sentence is left out and two lines remain; 1 unverified of 3
  // gives "1 van de 3 captures is NIET geverifieerd".
  if (unverified > 0) {
    lines.push_back(std::to_string(unverified) + " van de " + std::to_string(total) + " captures " +
                    (unverified == 1 ? "is" : "zijn") +
                    " NIET geverifieerd (zie hierboven): over hun inhoud toont dit niets aan.");
  }
  lines.push_back("De afwezigheid van een wijziging bewijst niet de afwezigheid van tussentijdse wijzigingen.");
  return lines;
}

}  // namespace morra::verify
