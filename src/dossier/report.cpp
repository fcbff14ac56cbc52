// The dossier's Dutch text report, and the wording of its verdict and
// closing words that the HTML report shares.
#include "dossier/report.hpp"

#include <map>
#include <string_view>

#include "bundle/anchor_text.hpp"
#include "bundle/qualification_text.hpp"
#include "util/quote.hpp"

namespace morra::verify {
namespace {

// Each name goes through displaySafe by itself before the ", " is added, so the separators stay
// plain text. The names come from the dossier itself: member names of the zip, or what its index
// refers to. An empty list gives an empty string, so callers test the list first to avoid a
// heading with nothing after it.
std::string joinDisplay(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += util::displaySafe(name);
  }
  return joined;
}

std::string formatRow(const res& row) {
  // An error row ends here with its own blank line. It has no source, time or index lines to show,
  // and dossierClosing uses the same test on err to count the rows that were never compared with
  // the index.
  if (!row.err.empty()) {
    return "[FOUT]              " + util::displaySafe(row.pkg) + " — " + util::displaySafe(row.err) + "\n\n";
  }
  std::string text;
  text += "[" + std::string(row.pass ? "GEVERIFIEERD    " : "NIET GEVERIFIEERD") + "]  " +
          util::displaySafe(row.pkg) + "\n";
  text += "   bron (uit manifest) : " + util::displaySafe(row.source) + "\n";
  text += "   vastgelegd (geclaimd): " + util::displaySafe(row.capturedAt) + "\n";
  if (row.qualified) text += "   gekwalificeerd: " + util::displaySafe(qualificationTextDutch(*row.qualified)) + "\n";
  if (row.showOts) text += "   OTS                 : " + firstNonEmpty(row.otsInfo, "-") + "\n";
  for (const Reason& reason : row.reasons) text += "   ✗ " + util::displaySafe(reasonText(reason)) + "\n";
  // Index findings are printed only for a row that has an index entry. The hash line appears
  // either way, with ✓ or ✗, while source and time get a line only when they differ, so their
  // absence means they agreed.
  if (row.inIndex) {
    text += "   bundle SHA-256      : " + row.verifiedSha + "  " +
            (row.shaMatch ? "✓ komt overeen met index" : "✗ WIJKT AF VAN INDEX") + "\n";
    if (!row.srcMatch) text += "   ✗ bron wijkt af van de index\n";
    if (!row.timeMatch) text += "   ✗ tijdstip wijkt af van de index\n";
    if (!row.note.empty()) text += "   notitie (onbevestigd): " + util::displaySafe(row.note) + "\n";
  } else {
    text += "   ⚠ dit exhibit staat NIET in de index\n";
  }
  text += "\n";
  return text;
}

// "a", "a en b", "a, b en c".
std::string joinDutch(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The last part gets " en " and the ones between get a comma: three parts give "bundle
    // SHA-256, bron en vastlegtijd", two give "bron en vastlegtijd".
    if (i > 0) text += i + 1 == parts.size() ? " en " : ", ";
    text += parts[i];
  }
  return text;
}

// How the index disagrees with the exhibits, the findings joined by "; ";
// empty when every comparison agreed.
std::string disagreements(const DossierContents& contents, const DossierVerdict& verdict) {
  // Without a decoded index there is nothing to compare, so the verdict's flags are not consulted.
  // The reading stage sets indexPresent only after a successful decode, which is why the text
  // covers both a missing and an unreadable index. Being non-empty, it also keeps the callers from
  // claiming consistency.
  if (!contents.indexPresent) return "de index ontbreekt of is onleesbaar";
  std::vector<std::string> found;
  std::vector<std::string> fields;
  if (verdict.shaDiffers()) fields.push_back("bundle SHA-256");
  if (verdict.sourceDiffers()) fields.push_back("bron");
  if (verdict.timeDiffers()) fields.push_back("vastlegtijd");
  // Differing fields share one finding. If hash and time differ, it reads "de index wijkt af van
  // de exhibits in bundle SHA-256 en vastlegtijd (zie ✗ hierboven)".
  if (!fields.empty()) found.push_back("de index wijkt af van de exhibits in " + joinDutch(fields) + " (zie ✗ hierboven)");
  if (verdict.notInIndex()) found.push_back("niet elk exhibit staat in de index (zie ⚠ hierboven)");
  if (!verdict.missing.empty()) found.push_back("de index verwijst naar ontbrekende pakketten (zie ⚠ hierboven)");
  if (verdict.duplicates) found.push_back("de index bevat dubbele exhibit-nummers of -referenties (zie ⚠ hierboven)");
  std::string text;
  for (const std::string& finding : found) text += (text.empty() ? "" : "; ") + finding;
  return text;
}

}  // namespace

// Chooses the wording from two independent facts: whether every exhibit verified, and whether the
// index agrees with them. Each element is one output line without a line break; the caller adds
// it.
std::vector<std::string> dossierClosing(const DossierContents& contents, const DossierVerdict& verdict) {
  const std::string disagreement = disagreements(contents, verdict);
  // The subtraction is unsigned, so verified must not exceed exhibits or the result wraps to a
  // huge count. With 5 exhibits and 3 verified it gives 2.
  const std::size_t unverified = verdict.exhibits - static_cast<std::size_t>(verdict.verified);
  if (unverified == 0) {
    // Every exhibit verified: each is authentic on its own.
    const std::string authentic =
        "Let op: dit bevestigt dat elk exhibit-pakket authentiek is (tijdstempel/anker geldig voor díe bundel-bytes)";
    if (disagreement.empty()) {
      return {authentic,
              "en dat de index die pakketten consistent beschrijft. Het bevestigt NIET de cover-PDF, de notities, of de",
              "feitelijke juistheid van bron/tijd. De volgorde/selectie in het dossier is door de opsteller bepaald."};
    }
    return {authentic, "maar NIET dat de index die pakketten consistent beschrijft: " + disagreement + ".",
            "Het bevestigt evenmin de cover-PDF, de notities, of de feitelijke juistheid van bron/tijd.",
            "De volgorde/selectie in het dossier is door de opsteller bepaald."};
  }
  // Only the exhibits marked verified are shown to be authentic, and an
  // exhibit that could not be read was never compared with the index.
  std::size_t unread = 0;
  for (const res& row : verdict.rows) unread += row.err.empty() ? 0 : 1;
  std::string notShown = disagreement;
  if (unread > 0) {
    // Added even when disagreements() found nothing, because an exhibit that was never compared
    // cannot support a claim of consistency. With one such row and no other finding, notShown
    // becomes "1 onleesbaar exhibit-pakket is niet met de index vergeleken (zie [FOUT]
    // hierboven)".
    notShown += (notShown.empty() ? "" : "; ") + std::to_string(unread) +
                (unread == 1 ? " onleesbaar exhibit-pakket is" : " onleesbare exhibit-pakketten zijn") +
                " niet met de index vergeleken (zie [FOUT] hierboven)";
  }
  std::vector<std::string> lines = {
      "Let op: dit bevestigt alleen dat de exhibit-pakketten gemarkeerd GEVERIFIEERD authentiek zijn (tijdstempel/anker",
      "geldig voor díe bundel-bytes); " + std::to_string(unverified) + " van de " + std::to_string(verdict.exhibits) +
          " exhibit-pakket(ten) " + (unverified == 1 ? "is" : "zijn") + " NIET geverifieerd (zie hierboven)."};
  // The consistent wording can appear although some exhibits failed verification: whether the
  // index matches a package and whether that package is authentic are separate questions.
  lines.push_back(notShown.empty() ? "De index beschrijft de pakketten consistent."
                                   : "Het bevestigt NIET dat de index die pakketten consistent beschrijft: " + notShown +
                                         ".");
  lines.push_back("Het bevestigt evenmin de cover-PDF, de notities, of de feitelijke juistheid van bron/tijd.");
  lines.push_back("De volgorde/selectie in het dossier is door de opsteller bepaald.");
  return lines;
}

std::string rowCountNote(const DossierVerdict& verdict) {
  // An empty result tells the caller to leave out the line on rows, since the exhibit count
  // already says it all.
  if (verdict.rows.size() <= verdict.exhibits) return {};
  // Every exhibit has one row, and one more per further index entry naming it.
  std::map<std::string_view, std::size_t> rowsOf;
  // The keys are views into the rows' own names, so the map must not outlive the verdict.
  for (const res& row : verdict.rows) ++rowsOf[row.pkg];
  std::size_t named = 0;
  // Counts packages, not surplus rows. Three packages with 3, 1 and 2 rows give 6 rows and named =
  // 2: "6  (2 pakketten staan meer dan eens in de index: één rij per index-regel)".
  for (const auto& [name, rows] : rowsOf) named += rows > 1 ? 1 : 0;
  return std::to_string(verdict.rows.size()) + "  (" + std::to_string(named) +
         (named == 1 ? " pakket staat" : " pakketten staan") + " meer dan eens in de index: één rij per index-regel)";
}

// The order of the parts matters: the verdict line and closing words refer to marks "hierboven",
// so the rows with their ✗, ⚠ and [FOUT] and the dossier-wide warnings must be written before
// them.
std::string formatDossierReport(const DossierContents& contents, const DossierVerdict& verdict) {
  std::string report = "=== Bewijsdossier-verificatie ===\n";
  if (contents.indexPresent && !contents.index.Dossier.Title.empty()) {
    report += "dossier   : " + util::displaySafe(contents.index.Dossier.Title) +
              "  (index-metadata, NIET geverifieerd)\n";
  }
  report += "exhibits  : " + std::to_string(verdict.exhibits) + " pakket(ten)  (" +
            std::to_string(verdict.verified) + " geverifieerd)\n";
  if (const std::string rows = rowCountNote(verdict); !rows.empty()) report += "rijen     : " + rows + "\n";
  report += std::string("cover-PDF : ") +
            (contents.cover ? "aanwezig (NIET geverifieerd — informatief)" : "ontbreekt") + "\n";
  report += std::string("index     : ") +
            (contents.indexPresent ? "aanwezig (metadata, niet geankerd — alleen kruiscontrole)"
                                   : "ONTBREEKT — kruiscontrole overgeslagen") +
            "\n";
  report += "\n";
  for (const res& row : verdict.rows) report += formatRow(row);
  if (verdict.exhibits == 0) report += "⚠ geen exhibit-pakketten in dit dossier\n";
  if (!verdict.missing.empty()) {
    report += "⚠ index verwijst naar ontbrekende pakketten: " + joinDisplay(verdict.missing) + "\n";
  }
  if (verdict.duplicates) report += "⚠ index bevat dubbele exhibit-nummers of -referenties\n";
  if (!contents.unexpected.empty()) {
    report += "⚠ onverwachte bestanden in de zip (niet geverifieerd): " + joinDisplay(contents.unexpected) + "\n";
  }
  if (verdict.chain) report += chainFindingsText(*verdict.chain);
  report += "\n";
  report += dossierVerdictLine(contents, verdict) + "\n";
  for (const std::string& line : dossierClosing(contents, verdict)) report += line + "\n";
  return report;
}

std::string dossierVerdictLine(const DossierContents& contents, const DossierVerdict& verdict) {
  // Failure is decided first and hides any index disagreement from this line; the closing words
  // still spell it out. Past this point a disagreement changes only the second half of the
  // sentence, not the GEVERIFIEERD verdict.
  if (verdict.failed()) return "DOSSIER: NIET VOLLEDIG GEVERIFIEERD";
  // Consistency is stated only when every comparison with the index agreed.
  const std::string disagreement = disagreements(contents, verdict);
  if (disagreement.empty()) {
    return "DOSSIER: GEVERIFIEERD — elk exhibit-pakket is op zichzelf authentiek en de index beschrijft ze "
           "consistent.";
  }
  return "DOSSIER: GEVERIFIEERD — elk exhibit-pakket is op zichzelf authentiek; " + disagreement + ".";
}

}  // namespace morra::verify
