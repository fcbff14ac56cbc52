// A dossier's HTML report, in Dutch: the verdict, a table of the exhibits,
// the index's findings, then one section per exhibit.
#include "bundle/anchor_text.hpp"
#include "dossier/report.hpp"

#include "bundle/figure_html.hpp"
#include "bundle/qualification_text.hpp"

namespace morra::verify {
namespace {

using util::htmlCode;
using util::htmlDigest;
using util::htmlFact;
using util::htmlStatus;
using util::htmlText;

// The error is tested first because a row that could not be checked also has `pass` false, and
// would otherwise read as NIET GEVERIFIEERD instead of FOUT.
std::string rowStatus(const res& row) {
  if (!row.err.empty()) return htmlStatus(false, "FOUT");
  return htmlStatus(row.pass, row.pass ? "GEVERIFIEERD" : "NIET GEVERIFIEERD");
}

// Returns markup, so each text goes through `htmlText` here and the caller adds the result as it
// is. With both anchors the lines are split by a `<br>`; with neither a dash fills the cell.
// `tsaTime` is filled only by a passing token, while `otsInfo` may also describe a proof that
// failed.
std::string anchorTimes(const res& row) {
  std::string out;
  if (!row.tsaTime.empty()) out += "RFC-3161: " + htmlText(row.tsaTime);
  if (!row.otsInfo.empty()) out += std::string(out.empty() ? "" : "<br>") + "OTS: " + htmlText(row.otsInfo);
  return out.empty() ? "—" : out;
}

// The index cross-check in words, one finding per line.
std::string crossCheck(const res& row) {
  // A row with an error was never compared, so its index flags still hold their false defaults;
  // going on would claim the exhibit is absent from the index.
  if (!row.err.empty()) return "—";
  // Without an entry the match flags are false by default too, so returning here avoids three
  // mismatches that nobody measured.
  if (!row.inIndex) return htmlStatus(false, "⚠ dit exhibit staat NIET in de index");
  std::string out = row.shaMatch ? htmlStatus(true, "✓ SHA-256 komt overeen met index")
                                 : htmlStatus(false, "✗ SHA-256 WIJKT AF VAN INDEX");
  // The digest gets a line either way, source and time only when they differ. A differing time is
  // shown in the same failing style, yet `DossierVerdict::failed` does not count it.
  if (!row.srcMatch) out += "<br>" + htmlStatus(false, "✗ bron wijkt af van de index");
  if (!row.timeMatch) out += "<br>" + htmlStatus(false, "✗ tijdstip wijkt af van de index");
  return out;
}

// `number` is the row's position, not the exhibit's: a package named by two index entries gets two
// sections, say exhibit-3 and exhibit-4, which keeps the ids unique.
std::string exhibitSection(const res& row, std::size_t number) {
  std::string out = "<section class=\"exhibit\" id=\"exhibit-" + std::to_string(number) + "\">\n<h2>Exhibit " +
                    std::to_string(number) + ": " + htmlCode(row.pkg) + " " + rowStatus(row) + "</h2>\n";
  // An error row carries no manifest fields, digest or anchor results, so the section shows only
  // the error and must close its own tag before returning.
  if (!row.err.empty()) return out + "<p>" + htmlStatus(false, "FOUT") + " " + htmlText(row.err) + "</p>\n</section>\n";
  out += "<table class=\"facts\">\n";
  out += htmlFact("status", rowStatus(row));
  out += htmlFact("bron (uit manifest)", htmlCode(row.source));
  out += htmlFact("vastgelegd (geclaimd)", htmlCode(row.capturedAt));
  out += htmlFact("RFC-3161", row.tsaTime.empty() ? std::string("—") : htmlText(row.tsaTime));
  out += htmlFact("OTS", row.otsInfo.empty() ? std::string("—") : htmlText(row.otsInfo));
  // The line is left out when no qualification was asked for. Any answer other than Yes takes the
  // failing style, including one that is not a plain no.
  if (row.qualified) {
    out += htmlFact("gekwalificeerd", htmlStatus(row.qualified->answer == Qualification::Answer::Yes,
                                                 htmlText(qualificationTextDutch(*row.qualified))));
  }
  out += htmlFact("bundle SHA-256", htmlDigest(row.verifiedSha));
  out += htmlFact("index-kruiscontrole", crossCheck(row));
  if (row.inIndex && !row.note.empty()) out += htmlFact("notitie (onbevestigd)", htmlText(row.note));
  out += "</table>\n";
  // `verifyDossier` keeps the figure on an exhibit's first row only, so a second section for the
  // same package shows no image.
  if (row.figure) out += figureHtml(*row.figure, "nl");
  for (const Reason& reason : row.reasons) {
    out += "<p>" + htmlStatus(false, "✗ " + htmlText(reasonText(reason))) + "</p>\n";
  }
  // The explanation is the same for both outcomes; only the lead word follows `row.pass`. That
  // flag ignores the index, so a section can say Geverifieerd while its cross-check reports a
  // mismatch.
  out += "<p class=\"proves\">" + std::string(row.pass ? "Geverifieerd: " : "Niet geverifieerd: ") +
         "een exhibit telt als geverifieerd wanneer zijn manifest klopt, elk aanwezig tijdsanker geldig is voor díe "
         "bundel-bytes en minstens één ervan een tijd bewijst (een geldig RFC-3161-token, of een bitcoin-attestatie "
         "die door blokdata is bevestigd); de ankers bewijzen alleen dat de bundel bestond niet later dan hun tijd, "
         "de geclaimde vastlegtijd blijft een claim.</p>\n";
  return out + "</section>\n";
}

std::string joinCodes(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + htmlCode(name);
  return out;
}

}  // namespace

std::string formatDossierHtml(const DossierContents& contents, const DossierVerdict& verdict,
                              const util::HtmlFooter& footer) {
  std::string body = "<h1>Bewijsdossier-verificatie</h1>\n";
  // The banner colour follows `failed()`, not the counts: with 3 of 3 packages verified it is
  // still "fail" when the index names a fourth that is missing.
  body += std::string("<div class=\"banner ") + (verdict.failed() ? "fail" : "pass") + "\">\n<p>" +
          htmlText(dossierVerdictLine(contents, verdict)) + "</p>\n<p class=\"detail\">" +
          std::to_string(verdict.exhibits) + " pakket(ten), " + std::to_string(verdict.verified) +
          " geverifieerd</p>\n</div>\n";
  body += "<table class=\"facts\">\n";
  if (contents.indexPresent && !contents.index.Dossier.Title.empty()) {
    body += htmlFact("dossier", htmlText(contents.index.Dossier.Title) + " (index-metadata, NIET geverifieerd)");
  }
  // Both numbers count packages, not rows. One verified package named by two index entries gives 1
  // and 1 here but two rows in the table below, which the next line then explains.
  body += htmlFact("exhibits", std::to_string(verdict.exhibits) + " pakket(ten) (" +
                                   std::to_string(verdict.verified) + " geverifieerd)");
  if (const std::string rows = rowCountNote(verdict); !rows.empty()) body += htmlFact("rijen", htmlText(rows));
  body += htmlFact("cover-PDF", contents.cover ? "aanwezig (NIET geverifieerd — informatief)" : "ontbreekt");
  body += htmlFact("index", contents.indexPresent ? "aanwezig (metadata, niet geankerd — alleen kruiscontrole)"
                                                  : htmlStatus(false, "ONTBREEKT — kruiscontrole overgeslagen"));
  body += "</table>\n";

  body += "<h2>Exhibits</h2>\n<table>\n<thead><tr><th>#</th><th>status</th><th>pakket en bron</th>"
          "<th>vastgelegd (geclaimd)</th><th>ankertijden</th><th>index-kruiscontrole</th></tr></thead>\n<tbody>\n";
  std::size_t number = 0;
  for (const res& row : verdict.rows) {
    body += "<tr><td>" + std::to_string(++number) + "</td><td>" + rowStatus(row) + "</td><td>" + htmlCode(row.pkg);
    // The row must still fill the six columns of the header: number, status, package with the
    // error under it, then three dashes for capture time, anchor times and cross-check.
    if (!row.err.empty()) {
      body += "<br>" + htmlText(row.err) + "</td><td>—</td><td>—</td><td>—</td></tr>\n";
      continue;
    }
    body += "<br>" + htmlCode(row.source) + "</td><td>" + htmlCode(row.capturedAt) + "</td><td>" + anchorTimes(row) +
            "</td><td>" + crossCheck(row) + "</td></tr>\n";
  }
  body += "</tbody>\n</table>\n";
  // `missing` has one item per index entry, so an absent package named by two entries is listed
  // twice.
  if (!verdict.missing.empty()) {
    body += "<p class=\"warn\">⚠ index verwijst naar ontbrekende pakketten: " + joinCodes(verdict.missing) + "</p>\n";
  }
  if (verdict.duplicates) body += "<p class=\"warn\">⚠ index bevat dubbele exhibit-nummers of -referenties</p>\n";
  if (!contents.unexpected.empty()) {
    body += "<p class=\"warn\">⚠ onverwachte bestanden in de zip (niet geverifieerd): " +
            joinCodes(contents.unexpected) + "</p>\n";
  }
  // The chain's findings are not set by `verifyDossier`; the caller has to put them in the verdict
  // before calling this function, or the block is left out.
  if (verdict.chain) body += chainFindingsHtml(*verdict.chain);
  // The closing words of the text report, as one paragraph.
  std::string closing;
  // The text report's line breaks mean nothing here, so the lines are joined with single spaces
  // and escaped once as a whole.
  for (const std::string& line : dossierClosing(contents, verdict)) closing += (closing.empty() ? "" : " ") + line;
  body += "<p class=\"proves\">" + htmlText(closing) + "</p>\n";
  // Numbering restarts over the same rows in the same order, so the # in the table equals the
  // number in the section's heading and id.
  number = 0;
  for (const res& row : verdict.rows) body += exhibitSection(row, ++number);
  return util::htmlDocument("nl", "morra-verify: bewijsdossier-verificatie", body, footer);
}

}  // namespace morra::verify
