// A dossier: reads its zip (exhibit packages, the index, the cover
// document), verifies every exhibit package on its own, cross-checks the
// verified exhibits with the index, and words the Dutch report.
#include "dossier/dossier.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "bundle/anchor_text.hpp"
#include "bundle/evidence.hpp"
#include "util/hex.hpp"
#include "util/progress.hpp"
#include "util/quote.hpp"
#include "util/unicode_text.hpp"
#include "util/utf8.hpp"

namespace morra::verify {
namespace {

bool asciiEqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && util::asciiLower(a) == util::asciiLower(b);
}

std::string joinDisplay(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += util::displaySafe(name);
  }
  return joined;
}

// One exhibit through the evidence pipeline, in place when it is stored in
// the dossier file.
verify::Evidence verifyExhibitEvidence(const DossierContents& contents, const std::string& name,
                                       const DossierOptions& options) {
  verify::EvidenceOptions evidenceOptions = options.evidence;
  evidenceOptions.packagesOnly = true;
  evidenceOptions.wantDigest = true;
  if (auto span = contents.exhibitSpans.find(name); span != contents.exhibitSpans.end()) {
    return verify::verifyEvidenceSpan(span->second, evidenceOptions);
  }
  return verify::verifyEvidenceBytes(contents.exhibits.at(name), evidenceOptions);
}

// The exhibit's own findings, before it is compared with the index.
res exhibitRow(const std::string& name, const verify::Evidence& evidence, const DossierOptions& options) {
  res row;
  row.pkg = name;
  // A stored exhibit whose bytes fail their CRC-32 reads as a deflated one
  // does: it cannot be read.
  if (evidence.fault == verify::EvidenceFault::Damaged) {
    row.err = "kon niet lezen: " + evidence.error;
    return row;
  }
  if (evidence.fault == verify::EvidenceFault::Refused) {
    row.err = "zip geweigerd: " + evidence.error;
    return row;
  }
  if (evidence.fault == verify::EvidenceFault::Ambiguous) {
    row.err = kindClashTextDutch(*evidence.clash);
    return row;
  }
  if (evidence.fault == verify::EvidenceFault::NotAPackage || evidence.fault == verify::EvidenceFault::Unreadable) {
    row.err = "geen geldig bewijspakket";
    return row;
  }
  if (evidence.fault != verify::EvidenceFault::None) {
    row.err = "manifest: " + evidence.error;
    return row;
  }
  row.verifiedSha = evidence.bundleSha256;
  row.source = evidence.bundle.Manifest.SourceURL;
  row.capturedAt = evidence.bundle.Manifest.CapturedAt;
  // Verified only with an anchor that proves a time, every anchor passing,
  // and the anchor each strict flag demands.
  row.pass = evidence.anchored();
  if (evidence.tsr && !evidence.tokenMissing && evidence.tsr->Pass) {
    row.tsaTime = util::formatDisplayUTC(evidence.tsr->TimestampUTC);
  }
  if (evidence.ots && !evidence.proofMissing) {
    row.otsInfo = otsSummary(*evidence.ots);
    // The proof is shown where it decides something: a demanded bitcoin
    // attestation, a proof that failed, or an exhibit that lacks a proven
    // time.
    row.showOts = options.evidence.otsRequireBitcoin || !evidence.ots->Pass ||
                  (evidence.pass() && !evidence.anchored());
  }
  row.reasons = evidence.reasons();
  return row;
}

// The row compared with one index entry. Sets the verdict's failure and
// disagreement flags.
void compareWithEntry(res& row, const exhibitEntry& entry, DossierVerdict& verdict) {
  row.inIndex = true;
  row.note = entry.Note;
  row.shaMatch = asciiEqualFold(util::trimSpace(entry.BundleSha256), row.verifiedSha);
  row.srcMatch = entry.Source == row.source;
  row.timeMatch = entry.CapturedAt == row.capturedAt;
  if (!row.shaMatch) verdict.shaDiffers = true;
  if (!row.srcMatch) verdict.sourceDiffers = true;
  if (!row.timeMatch) verdict.timeDiffers = true;
  if (!row.shaMatch || !row.srcMatch) verdict.failed = true;
}

std::string formatRow(const res& row) {
  if (!row.err.empty()) {
    return "[FOUT]              " + util::displaySafe(row.pkg) + " — " + util::displaySafe(row.err) + "\n\n";
  }
  std::string text;
  text += "[" + std::string(row.pass ? "GEVERIFIEERD    " : "NIET GEVERIFIEERD") + "]  " +
          util::displaySafe(row.pkg) + "\n";
  text += "   bron (uit manifest) : " + util::displaySafe(row.source) + "\n";
  text += "   vastgelegd (geclaimd): " + util::displaySafe(row.capturedAt) + "\n";
  if (row.showOts) text += "   OTS                 : " + firstNonEmpty(row.otsInfo, "-") + "\n";
  for (const Reason& reason : row.reasons) text += "   ✗ " + util::displaySafe(reasonText(reason)) + "\n";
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
    if (i > 0) text += i + 1 == parts.size() ? " en " : ", ";
    text += parts[i];
  }
  return text;
}

// How the index disagrees with the exhibits, the findings joined by "; ";
// empty when every comparison agreed.
std::string disagreements(const DossierContents& contents, const DossierVerdict& verdict) {
  if (!contents.indexPresent) return "de index ontbreekt of is onleesbaar";
  std::vector<std::string> found;
  std::vector<std::string> fields;
  if (verdict.shaDiffers) fields.push_back("bundle SHA-256");
  if (verdict.sourceDiffers) fields.push_back("bron");
  if (verdict.timeDiffers) fields.push_back("vastlegtijd");
  if (!fields.empty()) found.push_back("de index wijkt af van de exhibits in " + joinDutch(fields) + " (zie ✗ hierboven)");
  if (verdict.notInIndex) found.push_back("niet elk exhibit staat in de index (zie ⚠ hierboven)");
  if (!verdict.missing.empty()) found.push_back("de index verwijst naar ontbrekende pakketten (zie ⚠ hierboven)");
  if (verdict.duplicates) found.push_back("de index bevat dubbele exhibit-nummers of -referenties (zie ⚠ hierboven)");
  std::string text;
  for (const std::string& finding : found) text += (text.empty() ? "" : "; ") + finding;
  return text;
}

}  // namespace

Result<DossierVerdict> verifyDossier(const DossierContents& contents, const DossierOptions& options) {
  const dossierIndex& index = contents.index;
  // Every entry naming a package, in index order.
  std::map<std::string, std::vector<std::size_t>> positions;
  std::map<std::string, int> refCounts;
  std::map<std::int64_t, int> numberCounts;
  for (std::size_t i = 0; i < index.Exhibits.size(); ++i) {
    const exhibitEntry& entry = index.Exhibits[i];
    positions[entry.Package].push_back(i);
    ++refCounts[entry.Ref];
    ++numberCounts[entry.Number];
  }

  DossierVerdict verdict;
  const std::vector<std::string> exhibitNames = contents.exhibitNames();
  verdict.exhibits = exhibitNames.size();
  std::size_t done = 0;
  for (const std::string& name : exhibitNames) {
    util::progress::item(++done, exhibitNames.size(), "exhibit");
    res row;
    if (auto unreadable = contents.unreadable.find(name); unreadable != contents.unreadable.end()) {
      row.pkg = name;
      row.err = "kon niet lezen: " + unreadable->second;
    } else {
      verify::Evidence evidence = verifyExhibitEvidence(contents, name, options);
      // A fault of the inputs beside the dossier (the trust anchor file, the
      // block data) is no exhibit's fault: it ends the whole check.
      if (evidence.fault == verify::EvidenceFault::Sidecar) return fail(evidence.error);
      row = exhibitRow(name, evidence, options);
      // Only a verified exhibit shows its image; another's bytes go back to
      // the report's budget at once.
      if (!evidence.bundle.Figures.empty()) {
        if (row.pass) {
          row.figure = evidence.bundle.Figures.front();
        } else if (options.evidence.figures.budget != nullptr) {
          options.evidence.figures.budget->giveBack(evidence.bundle.Figures.front()->Bytes.size());
        }
      }
      if (options.keepResults && evidence.fault == verify::EvidenceFault::None) row.results = takeResults(evidence);
    }
    if (!row.err.empty()) {
      verdict.failed = true;
      verdict.rows.push_back(std::move(row));
      continue;
    }
    if (row.pass) {
      ++verdict.verified;
    } else {
      verdict.failed = true;
    }
    auto entries = positions.find(name);
    if (entries == positions.end()) {
      verdict.notInIndex = true;
      verdict.failed = true;
      verdict.rows.push_back(std::move(row));
      continue;
    }
    // Each entry naming the package is compared on a row of its own.
    for (std::size_t position : entries->second) {
      res compared = row;
      if (position != entries->second.front()) compared.figure.reset();  // one figure per exhibit
      compareWithEntry(compared, index.Exhibits[position], verdict);
      verdict.rows.push_back(std::move(compared));
    }
  }
  for (const exhibitEntry& entry : index.Exhibits) {
    if (!contents.hasExhibit(entry.Package)) {
      verdict.missing.push_back(entry.Package);
      verdict.failed = true;
    }
  }
  for (const auto& [ref, count] : refCounts) verdict.duplicates = verdict.duplicates || count > 1;
  for (const auto& [number, count] : numberCounts) verdict.duplicates = verdict.duplicates || count > 1;
  if (verdict.duplicates) verdict.failed = true;
  if (exhibitNames.empty()) verdict.failed = true;
  return verdict;
}

std::vector<std::string> dossierClosing(const DossierContents& contents, const DossierVerdict& verdict) {
  const std::string disagreement = disagreements(contents, verdict);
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
    notShown += (notShown.empty() ? "" : "; ") + std::to_string(unread) +
                (unread == 1 ? " onleesbaar exhibit-pakket is" : " onleesbare exhibit-pakketten zijn") +
                " niet met de index vergeleken (zie [FOUT] hierboven)";
  }
  std::vector<std::string> lines = {
      "Let op: dit bevestigt alleen dat de exhibit-pakketten gemarkeerd GEVERIFIEERD authentiek zijn (tijdstempel/anker",
      "geldig voor díe bundel-bytes); " + std::to_string(unverified) + " van de " + std::to_string(verdict.exhibits) +
          " exhibit-pakket(ten) " + (unverified == 1 ? "is" : "zijn") + " NIET geverifieerd (zie hierboven)."};
  lines.push_back(notShown.empty() ? "De index beschrijft de pakketten consistent."
                                   : "Het bevestigt NIET dat de index die pakketten consistent beschrijft: " + notShown +
                                         ".");
  lines.push_back("Het bevestigt evenmin de cover-PDF, de notities, of de feitelijke juistheid van bron/tijd.");
  lines.push_back("De volgorde/selectie in het dossier is door de opsteller bepaald.");
  return lines;
}

std::string rowCountNote(const DossierVerdict& verdict) {
  if (verdict.rows.size() <= verdict.exhibits) return {};
  // Every exhibit has one row, and one more per further index entry naming it.
  std::map<std::string_view, std::size_t> rowsOf;
  for (const res& row : verdict.rows) ++rowsOf[row.pkg];
  std::size_t named = 0;
  for (const auto& [name, rows] : rowsOf) named += rows > 1 ? 1 : 0;
  return std::to_string(verdict.rows.size()) + "  (" + std::to_string(named) +
         (named == 1 ? " pakket staat" : " pakketten staan") + " meer dan eens in de index: één rij per index-regel)";
}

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
  if (verdict.failed) return "DOSSIER: NIET VOLLEDIG GEVERIFIEERD";
  // Consistency is stated only when every comparison with the index agreed.
  const std::string disagreement = disagreements(contents, verdict);
  if (disagreement.empty()) {
    return "DOSSIER: GEVERIFIEERD — elk exhibit-pakket is op zichzelf authentiek en de index beschrijft ze "
           "consistent.";
  }
  return "DOSSIER: GEVERIFIEERD — elk exhibit-pakket is op zichzelf authentiek; " + disagreement + ".";
}

}  // namespace morra::verify
