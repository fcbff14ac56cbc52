// End-to-end tests of verify-dossier: the reading of the dossier zip, the
// exhibit checks, the cross-checks with the index and the exact Dutch report.
// Exhibit packages here hold bundle.zip with a passing time-stamp token and a
// pending proof, or broken sidecars, so every verdict rests on the manifest
// check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>

#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/ots_builder.hpp"
#include "support/pki.hpp"
#include "support/zip_writer.hpp"
#include "util/json_writer.hpp"

namespace morra::testing {
namespace {

// Builds dossier zips in memory, runs verify-dossier on them and compares exit code, report and
// error text. The constants and small functions at the top are pieces of the report, joined in the
// order it prints them: heading, counts, cover and index lines, exhibit rows, warnings, verdict
// and closing words. A second group makes the input: a bundle is wrapped in a package with its
// token and proof, an index describes the packages, and runDossier writes the zip and starts the
// tool. Expected digests are computed from the same bundle strings that go into the zip, so both
// sides move together.
const std::string kUsage =
    "usage: morra-verify verify-dossier [--json] [--html] [--require-pinned-tsa] [--ots-require-bitcoin] "
    "[--tsa-root <root.pem>] [--trusted-lists <dir>] [--lotl-signer <cert>] [--require-qualified] "
    "[--btc-headers <file>] [--btc-block <h:root>] <bewijsdossier.zip>\n"
    "  -at-token-time\n"
    "    \tcontroleer de TSA-keten op het tijdstip van het token in plaats van nu (langetermijnbewijs)\n"
    "  -btc-block value\n"
    "    \thoogte:merkleroot om tegen de bewijzen te bevestigen (herhaalbaar)\n"
    "  -btc-chain string\n"
    "    \tblokheaders (80 bytes binair, of één hexadecimale header per regel) om bitcoin-attestaties door proof of work "
    "te bevestigen\n"
    "  -btc-checkpoint value\n"
    "    \thoogte:blokhash van een blok na de ingebouwde checkpoints, van je eigen node (herhaalbaar)\n"
    "  -btc-headers string\n"
    "    \tbestand met vertrouwde regels \"hoogte merkleroot\" om bitcoin-attestaties te bevestigen\n"
    "  -btc-min-depth N\n"
    "    \teen blok boven het hoogste checkpoint is bevestigd met N headers erbovenop; daaronder alleen gekoppeld tot "
    "aan het volgende checkpoint (standaard 6)\n"
    "  -html\n"
    "    \tschrijf één zelfstandig HTML-document in plaats van het tekstrapport\n"
    "  -json\n"
    "    \tschrijf één JSON-document in plaats van het rapport\n"
    "  -lotl-signer CERT\n"
    "    \tLOTL-ondertekeningscertificaat CERT (PEM of DER) uit het Publicatieblad, vertrouwd naast de ingebouwde "
    "(herhaalbaar)\n"
    "  -ots-require-bitcoin\n"
    "    \tvereis een bitcoin-attestatie in elk exhibit\n"
    "  -require-pinned-tsa\n"
    "    \tvereis dat elke TSA-keten een ingebouwde root bereikt\n"
    "  -require-qualified\n"
    "    \tvereis een gekwalificeerd tijdstempel in elk exhibit (met -trusted-lists)\n"
    "  -trusted-lists MAP\n"
    "    \tlees de gedownloade EU-vertrouwenslijsten (de LOTL en nationale lijsten) in MAP en zeg of elk token een "
    "gekwalificeerd tijdstempel is\n"
    "  -tsa-root string\n"
    "    \tPEM/DER-vertrouwensanker voor de TSA-keten; vereist een token in elk exhibit\n";

// Default source of the bundles, the index entries and the expected rows alike. A test that passes
// no source therefore gets three values that agree, and a mismatch appears where one of them is
// given explicitly.
const std::string kSource = "https://example.org/page";
// Default capture time, shared in the same way as kSource. The tool compares it with the index as
// text, so another spelling of the same moment counts as different.
const std::string kCaptured = "2026-11-01T10:00:00Z";

const std::string kHeading = "=== Bewijsdossier-verificatie ===\n";
const std::string kCoverPresent = "cover-PDF : aanwezig (NIET geverifieerd — informatief)\n";
const std::string kCoverAbsent = "cover-PDF : ontbreekt\n";
// Ends with a blank line that closes the head of the report, as kIndexAbsent does, so this piece
// must come last before the exhibit rows or warnings.
const std::string kIndexPresent = "index     : aanwezig (metadata, niet geankerd — alleen kruiscontrole)\n\n";
const std::string kIndexAbsent = "index     : ONTBREEKT — kruiscontrole overgeslagen\n\n";
// Also states that the index describes the packages consistently, so it fits only runs where no
// disagreement was found. Failing runs with a finding use closingDisagreeing or closingUnverified
// instead.
const std::string kClosing =
    "Let op: dit bevestigt dat elk exhibit-pakket authentiek is (tijdstempel/anker geldig voor díe bundel-bytes)\n"
    "en dat de index die pakketten consistent beschrijft. Het bevestigt NIET de cover-PDF, de notities, of de\n"
    "feitelijke juistheid van bron/tijd. De volgorde/selectie in het dossier is door de opsteller bepaald.\n";
// Starts with a newline of its own. After exhibit rows, which already end in a blank line, the
// report thus shows two blank lines before the verdict; after a warning line it shows one.
const std::string kVerdictPass =
    "\nDOSSIER: GEVERIFIEERD — elk exhibit-pakket is op zichzelf authentiek en de index beschrijft ze consistent.\n" +
    kClosing;
// Failing verdict with the ordinary closing words, for a dossier that has a readable index and no
// exhibits: nothing disagrees, yet nothing was verified.
const std::string kVerdictFail = "\nDOSSIER: NIET VOLLEDIG GEVERIFIEERD\n" + kClosing;

// The closing lines when the index disagrees with the exhibits.
std::string closingDisagreeing(const std::string& disagreement) {
  // The argument lands in the middle of a sentence, so it must start in lower case and carry no
  // full stop. No verdict line is included, because a dossier that differs in capture time alone
  // prints these same words under a passing verdict.
  return "Let op: dit bevestigt dat elk exhibit-pakket authentiek is (tijdstempel/anker geldig voor díe "
         "bundel-bytes)\n"
         "maar NIET dat de index die pakketten consistent beschrijft: " +
         disagreement +
         ".\n"
         "Het bevestigt evenmin de cover-PDF, de notities, of de feitelijke juistheid van bron/tijd.\n"
         "De volgorde/selectie in het dossier is door de opsteller bepaald.\n";
}
// For runs where the exhibits that are present verify but the index is missing, incomplete or
// different. Once an exhibit itself is not verified, verdictUnverified applies.
std::string verdictFail(const std::string& disagreement) {
  return "\nDOSSIER: NIET VOLLEDIG GEVERIFIEERD\n" + closingDisagreeing(disagreement);
}
// The closing lines when exhibits are not verified: only those marked
// GEVERIFIEERD are shown to be authentic; notShown says what of the index
// was not shown, if anything.
std::string closingUnverified(int unverified, int total, const std::string& notShown = "") {
  // The verb follows the number of unverified packages, not the total: 1 of 2 gives "1 van de 2
  // exhibit-pakket(ten) is", 2 of 3 gives "zijn". An empty notShown makes the text claim that the
  // index is consistent, so a caller must pass the reason whenever an entry differed, was missing
  // or could not be compared.
  return "Let op: dit bevestigt alleen dat de exhibit-pakketten gemarkeerd GEVERIFIEERD authentiek zijn "
         "(tijdstempel/anker\n"
         "geldig voor díe bundel-bytes); " +
         std::to_string(unverified) + " van de " + std::to_string(total) + " exhibit-pakket(ten) " +
         (unverified == 1 ? "is" : "zijn") + " NIET geverifieerd (zie hierboven).\n" +
         (notShown.empty() ? "De index beschrijft de pakketten consistent.\n"
                           : "Het bevestigt NIET dat de index die pakketten consistent beschrijft: " + notShown +
                                 ".\n") +
         "Het bevestigt evenmin de cover-PDF, de notities, of de feitelijke juistheid van bron/tijd.\n"
         "De volgorde/selectie in het dossier is door de opsteller bepaald.\n";
}
// The count takes in both kinds of failure: rows marked NIET GEVERIFIEERD and packages that got a
// [FOUT] line. With three of the first and two of the second among six exhibits, the call is (5,
// 6, notCompared(2)).
std::string verdictUnverified(int unverified, int total, const std::string& notShown = "") {
  return "\nDOSSIER: NIET VOLLEDIG GEVERIFIEERD\n" + closingUnverified(unverified, total, notShown);
}
// Takes the number of [FOUT] rows, which is part of the unverified count and not an addition to
// it. Those packages yield no bundle digest, so the closing words must say that their index
// entries were not checked.
std::string notCompared(int unread) {
  return std::to_string(unread) +
         (unread == 1 ? " onleesbaar exhibit-pakket is" : " onleesbare exhibit-pakketten zijn") +
         " niet met de index vergeleken (zie [FOUT] hierboven)";
}
// Absent and unreadable share one phrase because the report does not tell them apart. This and the
// following phrases are fragments to be joined with "; " when several apply. Differences come
// before duplicates, exhibits not in the index before missing packages, and the note on unread
// packages comes last.
const std::string kIndexGone = "de index ontbreekt of is onleesbaar";
const std::string kSeeMissing = "de index verwijst naar ontbrekende pakketten (zie ⚠ hierboven)";
const std::string kSeeDuplicates = "de index bevat dubbele exhibit-nummers of -referenties (zie ⚠ hierboven)";
const std::string kSeeNotInIndex = "niet elk exhibit staat in de index (zie ⚠ hierboven)";
// Takes the place of the digest line in a row: without an index entry there is no digest to
// compare with.
const std::string kNotInIndex = "   ⚠ dit exhibit staat NIET in de index\n";
const std::string kDuplicates = "⚠ index bevat dubbele exhibit-nummers of -referenties\n";

// The first number counts exhibit packages found in the zip, unreadable ones included. It is not
// the number of index entries or of printed rows, which can differ from it.
std::string exhibitsLine(int packages, int verified) {
  return "exhibits  : " + std::to_string(packages) + " pakket(ten)  (" + std::to_string(verified) +
         " geverifieerd)\n";
}

// The head of a verified row: label, name, source and capture time.
std::string rowHead(bool pass, const std::string& pkg, const std::string& source = kSource,
                    const std::string& captured = kCaptured) {
  // The spaces inside the passing tag belong to the expected text. A package that fails a check
  // still gets this head, since its manifest could be read; one without a readable bundle or
  // manifest gets a single [FOUT] line and no source or time.
  return std::string(pass ? "[GEVERIFIEERD    ]  " : "[NIET GEVERIFIEERD]  ") + pkg +
         "\n   bron (uit manifest) : " + source + "\n   vastgelegd (geclaimd): " + captured + "\n";
}

// Shows the digest of the bundle found in the package, not the one the index claims. A mismatch
// leaves the row's tag as it is: an exhibit can be GEVERIFIEERD and still differ from the index,
// and the dossier as a whole then fails.
std::string shaLine(const std::string& sha, bool match) {
  return "   bundle SHA-256      : " + sha + "  " + (match ? "✓ komt overeen met index" : "✗ WIJKT AF VAN INDEX") +
         "\n";
}

std::string bundleWith(const std::string& text, const std::string& source = kSource,
                       const std::string& captured = kCaptured) {
  // The text has no meaning to the tool; it makes bundles differ in content and so in digest.
  // Equal arguments must give equal bytes, because some tests build the same bundle twice and
  // expect one digest.
  return buildBundle({{"page.html", "<html>" + text + "</html>"}}, source, captured);
}

// A zip of stored members from name/content pairs.
std::string zipOf(const Files& files) { return buildZip(files); }

// A package of bundle.zip, a passing token (the time anchor that proves a
// time) and a pending proof (which proves none).
std::string proofOf(const std::string& bundle) { return ots::proofFor(bundle, ots::pending("https://calendar.example")); }
// Makes a time-stamp response over the bundle's bytes, not over the package around them. The
// intermediate certificate travels in the chain, while the runs with --tsa-root hand over the root
// certificate alone.
std::string tokenOf(const std::string& bundle) {
  TokenOptions options;
  options.message = bundle;
  options.chainDER = {testPki().intermediate().certDER};
  return makeResponse(testPki().tsaEcdsa(), options);
}
// Token and proof are made for whatever bytes are passed in. Wrapping a tampered bundle therefore
// gives valid anchors around a bundle whose manifest check fails, which isolates that one reason
// in the report.
std::string packageOf(const std::string& bundle) {
  return zipOf({{"bundle.zip", bundle}, {"timestamp.tsr", tokenOf(bundle)}, {"bundle.zip.ots", proofOf(bundle)}});
}

// One row of the index as the test wants it written, right or wrong. Nothing ties the values to a
// real package, so mismatches are made by passing a different digest, source or name.
struct Entry {
  std::string number;  // JSON text of the value
  std::string ref;
  // Compared with the base name of a member in the dossier zip, so a value with a folder in front
  // matches nothing.
  std::string package;
  // Hex digest of bundle.zip inside the package, not of the package. Upper case and surrounding
  // white space are accepted by the comparison.
  std::string sha;
  std::string source;
  std::string captured;
  // Shown in the row as unconfirmed; an empty note prints no line.
  std::string note;
};

// The number goes into the JSON unquoted, so the caller passes its source text: 1 for a number,
// null for none, and a text with its own quotes to provoke a type error.
Entry entry(std::string number, std::string ref, std::string package, std::string sha, std::string source = kSource,
            std::string captured = kCaptured, std::string note = "") {
  // Positional, so the order must follow the members of Entry. All of them are strings, and the
  // compiler would accept two swapped values without a word.
  return Entry{std::move(number), std::move(ref),      std::move(package), std::move(sha),
               std::move(source), std::move(captured), std::move(note)};
}

// Escapes and quotes through the JSON writer. Titles, names and notes in these tests contain
// control characters, which would make the index invalid JSON if pasted in raw.
std::string jsonString(const std::string& text) {
  util::JsonWriter json;
  json.string(text);
  return json.text();
}

// Writes the index by hand as text, which lets a test produce a wrongly typed number or append
// stray content. An empty title makes the report leave out its "dossier" line, and an empty list
// still gives valid JSON with an empty array.
std::string indexJson(const std::string& title, const std::vector<Entry>& entries) {
  std::string text = "{\n  \"dossier\": {\"id\": \"D-1\", \"title\": " + jsonString(title) +
                     ", \"opgesteld\": \"2026-11-02 door J. Jansen\"},\n  \"exhibits\": [";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    // The comma goes in front of an entry from the second one on, so there is none after the last,
    // which JSON would reject.
    text += (i == 0 ? "\n    " : ",\n    ");
    text += "{\"number\": " + e.number + ", \"ref\": " + jsonString(e.ref) + ", \"source\": " + jsonString(e.source) +
            ", \"capturedAt\": " + jsonString(e.captured) + ", \"bundleSha256\": " + jsonString(e.sha) +
            ", \"note\": " + jsonString(e.note) + ", \"package\": " + jsonString(e.package) + "}";
  }
  return text + "\n  ]\n}\n";
}

// Takes the flags by value because it completes them into the full argument list.
RunResult runDossier(const std::string& zip, std::vector<std::string> flags = {}) {
  // The directory lives until the return, after the tool has finished. Files named in the flags
  // need a directory of the caller's that lasts as long.
  ScratchDir dir;
  // The command word must come first and the path last: a flag behind the path would be counted as
  // a second path and end in the usage text.
  flags.insert(flags.begin(), "verify-dossier");
  flags.push_back(dir.write("bewijsdossier.zip", zip));
  return runMorra(flags);
}

// Uses EXPECT, so a wrong exit code does not hide the difference in the texts. Failures are
// reported at these lines rather than at the caller's, which is why the loops over tables set a
// SCOPED_TRACE with the label.
void expectRun(const RunResult& r, int exitCode, const std::string& out, const std::string& err = "") {
  EXPECT_EQ(r.exitCode, exitCode);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
}

// The expected report is written out in full instead of being joined from the shared pieces, so a
// wrong edit to one of those does not change what is demanded here.
TEST(DossierE2E, FullyVerifiedDossier) {
  std::string home = bundleWith("home");
  std::string about = bundleWith("about", "https://example.org/about", "2026-11-01T10:05:00.123Z");
  std::string homeSha = sha256HexOf(home);
  std::string aboutSha = sha256HexOf(about);
  std::string upperHomeSha;
  // The cast to unsigned char is needed because toupper has undefined behaviour for negative
  // values. The upper-case digest with a trailing space, and the other one with a tab in front,
  // must both count as equal to the computed lower-case digests.
  for (char c : homeSha) upperHomeSha += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string index =
      indexJson("Zaak 2026/17 — webwinkel", {
                                                 entry("1", "E1", "exhibit-1-home.zip", upperHomeSha + " ", kSource,
                                                  kCaptured, "Startpagina zoals aangetroffen"),
                                                 entry("2", "E2", "exhibit-2-about.zip", "\t" + aboutSha,
                                                  "https://example.org/about", "2026-11-01T10:05:00.123Z", ""),
                                             });
  // The packages sit in a folder while the index gives bare names, and stored and deflated members
  // are mixed. The second package has no proof: a valid token alone is enough for a proven time.
  std::string zip = buildZip(std::vector<ZipEntry>{
      {.name = "bewijsdossier.pdf", .data = "%PDF-1.7 cover"},
      {.name = "dossier-index.json", .data = index, .deflate = true},
      directoryEntry("exhibits/"),
      {.name = "exhibits/exhibit-1-home.zip", .data = packageOf(home)},
      // Members of a package besides its three known names are mentioned nowhere.
      {.name = "exhibits/exhibit-2-about.zip",
       .data = zipOf({{"bundle.zip", about}, {"notes/readme.txt", "lees mij"}, {"timestamp.tsr", tokenOf(about)}}),
       .deflate = true},
  });
  expectRun(runDossier(zip), 0,
            "=== Bewijsdossier-verificatie ===\n"
            "dossier   : Zaak 2026/17 — webwinkel  (index-metadata, NIET geverifieerd)\n"
            "exhibits  : 2 pakket(ten)  (2 geverifieerd)\n"
            "cover-PDF : aanwezig (NIET geverifieerd — informatief)\n"
            "index     : aanwezig (metadata, niet geankerd — alleen kruiscontrole)\n"
            "\n"
            "[GEVERIFIEERD    ]  exhibit-1-home.zip\n"
            "   bron (uit manifest) : https://example.org/page\n"
            "   vastgelegd (geclaimd): 2026-11-01T10:00:00Z\n"
            "   bundle SHA-256      : " +
                homeSha +
                "  ✓ komt overeen met index\n"
                "   notitie (onbevestigd): Startpagina zoals aangetroffen\n"
                "\n"
                "[GEVERIFIEERD    ]  exhibit-2-about.zip\n"
                "   bron (uit manifest) : https://example.org/about\n"
                "   vastgelegd (geclaimd): 2026-11-01T10:05:00.123Z\n"
                "   bundle SHA-256      : " +
                aboutSha +
                "  ✓ komt overeen met index\n"
                "\n"
                "\n"
                "DOSSIER: GEVERIFIEERD — elk exhibit-pakket is op zichzelf authentiek en de index beschrijft ze "
                "consistent.\n"
                "Let op: dit bevestigt dat elk exhibit-pakket authentiek is (tijdstempel/anker geldig voor díe "
                "bundel-bytes)\n"
                "en dat de index die pakketten consistent beschrijft. Het bevestigt NIET de cover-PDF, de notities, "
                "of de\n"
                "feitelijke juistheid van bron/tijd. De volgorde/selectie in het dossier is door de opsteller "
                "bepaald.\n");
}

// Both exhibits verify on their own, so the head says 2 of 2, but each differs from the index in
// one field and the run exits with 1. The closing words name the two fields together.
TEST(DossierE2E, DigestAndSourceDifferFromIndex) {
  std::string a = bundleWith("a");
  std::string b = bundleWith("b");
  // Kept in a variable because the index must hold the hash of exactly the bytes placed in the
  // zip; a second packageOf call would sign a new token.
  std::string packageA = packageOf(a);
  // The second entry's source has one extra slash at the end. Sources are compared as text, so the
  // two addresses count as different even though the digest matches.
  std::string index = indexJson("", {
                                        // The digest of the package zip, not of its bundle.zip.
                                        entry("1", "E1", "exhibit-1-a.zip", sha256HexOf(packageA)),
                                        entry("2", "E2", "exhibit-2-b.zip", sha256HexOf(b), kSource + "/"),
                                    });
  std::string zip = zipOf({{"dossier-index.json", index},
                              {"exhibit-1-a.zip", packageA},
                              {"exhibit-2-b.zip", packageOf(b)}});
  expectRun(runDossier(zip), 1,
            kHeading + exhibitsLine(2, 2) + kCoverAbsent + kIndexPresent +  //
                rowHead(true, "exhibit-1-a.zip") + shaLine(sha256HexOf(a), false) + "\n" +
                rowHead(true, "exhibit-2-b.zip") + shaLine(sha256HexOf(b), true) +
                "   ✗ bron wijkt af van de index\n\n" +
                verdictFail("de index wijkt af van de exhibits in bundle SHA-256 en bron (zie ✗ hierboven)"));
}

// The index writes +00:00 where the manifest writes Z, which is the same moment in other words.
// The row is marked as differing, but unlike a differing source or digest this leaves the exit
// code at 0 and the verdict at GEVERIFIEERD.
TEST(DossierE2E, DifferingCaptureTimeIsShownWithoutChangingTheVerdict) {
  std::string a = bundleWith("a");
  std::string index = indexJson("Tijd", {entry("1", "E1", "exhibit-1-a.zip", sha256HexOf(a), kSource,
                                          "2026-11-01T10:00:00+00:00", "zelfde moment")});
  std::string zip = zipOf({{"dossier-index.json", index}, {"exhibit-1-a.zip", packageOf(a)}});
  expectRun(runDossier(zip), 0,
            kHeading + "dossier   : Tijd  (index-metadata, NIET geverifieerd)\n" + exhibitsLine(1, 1) +
                kCoverAbsent + kIndexPresent + rowHead(true, "exhibit-1-a.zip") + shaLine(sha256HexOf(a), true) +
                "   ✗ tijdstip wijkt af van de index\n"
                "   notitie (onbevestigd): zelfde moment\n\n" +
                "\nDOSSIER: GEVERIFIEERD — elk exhibit-pakket is op zichzelf authentiek; de index wijkt af van de "
                "exhibits in vastlegtijd (zie ✗ hierboven).\n" +
                closingDisagreeing("de index wijkt af van de exhibits in vastlegtijd (zie ✗ hierboven)"));
}

TEST(DossierE2E, AbsentOrUnreadableIndex) {
  std::string a = bundleWith("a");
  std::string b = bundleWith("b");
  // One report serves the four cases: a missing index and three unreadable ones must look alike.
  // The exhibits still verify, yet the dossier fails, because without an index nothing confirms
  // which exhibits belong in it.
  const std::string expected = kHeading + exhibitsLine(2, 2) + kCoverPresent + kIndexAbsent +
                               rowHead(true, "exhibit-1-a.zip") + kNotInIndex + "\n" +
                               rowHead(true, "exhibit-2-b.zip") + kNotInIndex + "\n" + verdictFail(kIndexGone);
  std::vector<std::pair<std::string, std::string>> base = {
      {"bewijsdossier.pdf", "%PDF"}, {"exhibit-1-a.zip", packageOf(a)}, {"exhibit-2-b.zip", packageOf(b)}};
  // A Number written as text makes the whole index unreadable, its title
  // and entries included.
  std::string numberAsText = indexJson("Zaak", {entry("\"3\"", "E1", "exhibit-1-a.zip", sha256HexOf(a)),
                                                entry("2", "E2", "exhibit-2-b.zip", sha256HexOf(b))});
  // An empty optional leaves the member out of the zip, while an empty string adds a member
  // without content. The trailing case is valid JSON followed by a second object; its title must
  // not appear in the report either, since the index is taken whole or not at all.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"no_index", std::nullopt},
      {"number_as_text", numberAsText},
      {"empty_member", ""},
      {"trailing_content", indexJson("Zaak", {}) + "{}"},
  };
  for (const auto& [label, index] : cases) {
    SCOPED_TRACE(label);
    // Copied for each case, so an index added in one round does not remain for the next.
    auto files = base;
    if (index) files.emplace_back("dossier-index.json", *index);
    expectRun(runDossier(buildZip(files)), 1, expected);
  }
}

// Rows come in the text order of the package names, not in the order of the zip, of the index or
// of the numbers. Exhibit 10 is printed before exhibit 2, because "1" sorts before "2".
TEST(DossierE2E, ProcessingOrderAndExhibitsThatFail) {
  std::string good = bundleWith("good");
  std::string bare = bundleWith("bare");
  std::string noManifest = zipOf({{"page.html", "<html></html>"}});
  // Both texts are 8 bytes long, so the size in the manifest still agrees and the digest is what
  // fails: the report says hash mismatch.
  std::string tampered = zipOf({{"manifest.json", manifestFor({{"page.html", "original"}})},
                                   {"page.html", "tampered"}});
  std::string withToken = bundleWith("token");
  std::string withProof = bundleWith("proof");
  // The entry for exhibit 3 has no digest. That stays without effect here, because its package
  // cannot be read and so is not compared.
  std::string index = indexJson("", {
                                        entry("2", "E2", "exhibit-2-b.zip", sha256HexOf(good)),
                                        entry("10", "E10", "exhibit-10-a.zip", sha256HexOf(bare)),
                                        entry("3", "E3", "exhibit-3-c.zip", ""),
                                        entry("4", "E4", "exhibit-4-d.zip", sha256HexOf(tampered)),
                                        entry("5", "E5", "exhibit-5-e.zip", sha256HexOf(withToken)),
                                        entry("6", "E6", "exhibit-6-f.zip", sha256HexOf(withProof)),
                                    });
  std::string zip = zipOf({
      {"exhibit-2-b.zip", packageOf(good)},
      {"exhibit-10-a.zip", bare},  // a bare bundle, no package
      {"exhibit-3-c.zip", packageOf(noManifest)},
      {"exhibit-4-d.zip", packageOf(tampered)},
      {"exhibit-5-e.zip", zipOf({{"bundle.zip", withToken}, {"timestamp.tsr", "no token at all"}})},
      {"exhibit-6-f.zip", zipOf({{"bundle.zip", withProof}, {"bundle.zip.ots", "no proof at all"}})},
      {"dossier-index.json", index},
  });
  // One of six verifies. Exhibits 10 and 3 have no readable bundle or manifest and get [FOUT]; 4,
  // 5 and 6 fail a check but keep their head and digest line. The proof text is 15 bytes, fewer
  // than the 31 of the magic, hence "want 31, have 15". The token's reason quotes the error text
  // of OpenSSL, so another release of that library may word it differently.
  expectRun(runDossier(zip), 1,
            kHeading + exhibitsLine(6, 1) + kCoverAbsent + kIndexPresent +
                "[FOUT]              exhibit-10-a.zip — geen geldig bewijspakket\n\n" +
                rowHead(true, "exhibit-2-b.zip") + shaLine(sha256HexOf(good), true) + "\n" +
                "[FOUT]              exhibit-3-c.zip — manifest: manifest.json missing from bundle\n\n" +
                rowHead(false, "exhibit-4-d.zip") +
                "   ✗ manifest: 1 van 1 artefacten faalt: page.html (hash mismatch)\n" +
                shaLine(sha256HexOf(tampered), true) + "\n" + rowHead(false, "exhibit-5-e.zip") +
                "   ✗ RFC-3161-token: parse tsr: error:0680009B:asn1 encoding routines::too long\n" +
                shaLine(sha256HexOf(withToken), true) + "\n" + rowHead(false, "exhibit-6-f.zip") +
                "   OTS                 : -\n"
                "   ✗ OTS-bewijs: bad magic: unexpected EOF (want 31, have 15)\n" +
                shaLine(sha256HexOf(withProof), true) + "\n" + verdictUnverified(5, 6, notCompared(2)));
}

TEST(DossierE2E, MissingPackages) {
  std::string a = bundleWith("a");
  // Entries 2 and 3 name the same absent package but have different numbers and references, so the
  // duplicate rule stays quiet and the name is listed twice.
  std::string index = indexJson("", {
                                        // A folder part never matches a base name.
                                        entry("1", "E1", "exhibits/exhibit-1-a.zip", sha256HexOf(a)),
                                        entry("2", "E2", "exhibit-9-weg.zip", ""),
                                        entry("3", "E3", "exhibit-9-weg.zip", ""),
                                    });
  std::string zip = zipOf({{"dossier-index.json", index}, {"exhibit-1-a.zip", packageOf(a)}});
  // The one exhibit is reported from both sides: its row says that it is not in the index, and the
  // index's spelling with the folder is listed as missing. The missing names follow the order of
  // the index.
  expectRun(runDossier(zip), 1,
            kHeading + exhibitsLine(1, 1) + kCoverAbsent + kIndexPresent + rowHead(true, "exhibit-1-a.zip") +
                kNotInIndex + "\n" +
                "⚠ index verwijst naar ontbrekende pakketten: exhibits/exhibit-1-a.zip, exhibit-9-weg.zip, "
                "exhibit-9-weg.zip\n" +
                verdictFail(kSeeNotInIndex + "; " + kSeeMissing));
}

TEST(DossierE2E, DuplicateNumbersOrRefs) {
  std::string a = bundleWith("a");
  std::string b = bundleWith("b");
  std::string zip_a = packageOf(a);
  std::string zip_b = packageOf(b);
  // The four cases share this report, since the warning does not say which number or reference is
  // repeated. The exhibits and their digests are in order; the duplicate alone makes the run exit
  // with 1.
  const std::string expected = kHeading + exhibitsLine(2, 2) + kCoverAbsent + kIndexPresent +
                               rowHead(true, "exhibit-1-a.zip") + shaLine(sha256HexOf(a), true) + "\n" +
                               rowHead(true, "exhibit-2-b.zip") + shaLine(sha256HexOf(b), true) + "\n" +
                               kDuplicates + verdictFail(kSeeDuplicates);
  // Each list needs exactly four strings, as the loop reads v[0] to v[3] without a check. Two
  // empty references, or two null numbers, count as duplicates of each other just like two equal
  // values.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      // number and ref of each of the two entries
      {"same_number", {"7", "E1", "7", "E2"}},
      {"same_ref", {"1", "E", "2", "E"}},
      {"both_without_ref", {"1", "", "2", ""}},
      {"both_without_number", {"null", "E1", "null", "E2"}},
  };
  for (const auto& [label, v] : cases) {
    SCOPED_TRACE(label);
    std::string index = indexJson("", {entry(v[0], v[1], "exhibit-1-a.zip", sha256HexOf(a)),
                                       entry(v[2], v[3], "exhibit-2-b.zip", sha256HexOf(b))});
    expectRun(runDossier(zipOf({{"dossier-index.json", index}, {"exhibit-1-a.zip", zip_a},
                                   {"exhibit-2-b.zip", zip_b}})),
              1, expected);
  }
}

// Members are sorted into classes by base name, whatever folder they are in, so the index, the
// cover and the exhibits are found in four different places of this zip.
TEST(DossierE2E, MemberNamesAndClasses) {
  std::string a = bundleWith("a");
  std::string x = bundleWith("x");
  std::string index = indexJson("", {entry("1", "E1", "exhibit-1-a.zip", sha256HexOf(a)),
                                     entry("2", "E2", "exhibit-2-x.zip", sha256HexOf(x))});
  // Two names just miss the exhibit pattern: one starts with a capital, the other has nothing
  // after its second hyphen. The cover has a wrong CRC and still counts as present, because its
  // content plays no part in the verdict.
  std::string zip = buildZip(std::vector<ZipEntry>{
      {.name = "readme.txt", .data = "lees mij"},
      {.name = "sub/dossier-index.json", .data = index},
      {.name = "sub/exhibit-1-a.zip", .data = packageOf(a)},
      {.name = "Exhibit-3-b.zip", .data = packageOf(a)},
      {.name = "docs/bewijsdossier.pdf", .data = "%PDF", .deflate = true, .corruptCrc = true},
      {.name = "exhibit-4-.zip", .data = packageOf(a)},
      {.name = "b/exhibit-2-x.zip", .data = packageOf(x)},
      {.name = "unreadable.bin", .data = "x", .method = 6},  // cannot be opened: in no class
      {.name = "notes/readme.txt", .data = "nog eens"},
  });
  // Unexpected files are a warning and do not change the passing verdict. They are listed by base
  // name in the order of the zip, so the two readme.txt files from different folders both appear
  // under the same name.
  expectRun(runDossier(zip), 0,
            kHeading + exhibitsLine(2, 2) + kCoverPresent + kIndexPresent + rowHead(true, "exhibit-1-a.zip") +
                shaLine(sha256HexOf(a), true) + "\n" + rowHead(true, "exhibit-2-x.zip") +
                shaLine(sha256HexOf(x), true) + "\n" +
                "⚠ onverwachte bestanden in de zip (niet geverifieerd): readme.txt, Exhibit-3-b.zip, exhibit-4-.zip, "
                "readme.txt\n" +
                kVerdictPass);
}

// A dossier without exhibit packages verifies nothing: it fails.
TEST(DossierE2E, NoExhibits) {
  // Printed where the exhibit rows would be, ahead of the warning about unexpected files.
  const std::string none = "⚠ geen exhibit-pakketten in dit dossier\n";
  // A zip without members is a readable archive and gets a full report with exit code 1. A file of
  // zero bytes is no zip at all and ends with exit code 2 in ReadingErrors.
  expectRun(runDossier(buildZip(std::vector<ZipEntry>{})), 1,
            kHeading + exhibitsLine(0, 0) + kCoverAbsent + kIndexAbsent + none + verdictFail(kIndexGone));
  expectRun(runDossier(zipOf({{"notities.txt", "n"}, {"bewijsdossier.pdf", "%PDF"}})), 1,
            kHeading + exhibitsLine(0, 0) + kCoverPresent + kIndexAbsent + none +
                "⚠ onverwachte bestanden in de zip (niet geverifieerd): notities.txt\n" + verdictFail(kIndexGone));
  // An index without packages, and the strict switches, change nothing.
  expectRun(runDossier(zipOf({{"dossier-index.json", indexJson("", {})}, {"bewijsdossier.pdf", "%PDF"}}),
                       {"--require-pinned-tsa", "--ots-require-bitcoin"}),
            1, kHeading + exhibitsLine(0, 0) + kCoverPresent + kIndexPresent + none + kVerdictFail);
}

TEST(DossierE2E, InputValuesAreMadeSafeForTheTerminal) {
  // Holds an escape sequence that clears the screen when a terminal receives it raw.
  std::string source = "https://example.org/\x1b[2J";
  // The capture time ends in a carriage return, and the index below holds the same raw value. No
  // mismatch is expected, so comparison works on the raw text and escaping happens on output.
  std::string a = bundleWith("a", source, "2026-11-01T10:00:00Z\r");
  // The note's literal is split after \xAE because a hex escape takes in all hex digits that
  // follow, and the f of "fdp.exe" is one. The three bytes before it are U+202E, which reverses
  // the direction of the text after it.
  std::string index = indexJson("Zaak\x1b]0;x\x07", {entry("1", "E1", "exhibit-1-a\tb.zip", sha256HexOf(a), source,
                                                       "2026-11-01T10:00:00Z\r", "let op \xE2\x80\xAE" "fdp.exe"),
                                                      entry("2", "E2", "exhibit-9-\x7f.zip", "")});
  std::string zip = zipOf({{"dossier-index.json", index},
                              {"exhibit-1-a\tb.zip", packageOf(a)},
                              {"exhibit-2-\xE2\x80\xAE.zip", bundleWith("bare")},
                              {"stray\x7f.txt", "x"}});
  // Doubled backslashes here stand for one printed backslash: the tool must show the characters as
  // visible escapes. This covers the title, names, source, time and note, and also the names in
  // the [FOUT] line and in both warnings.
  expectRun(runDossier(zip), 1,
            kHeading + "dossier   : Zaak\\x1b]0;x\\a  (index-metadata, NIET geverifieerd)\n" + exhibitsLine(2, 1) +
                kCoverAbsent + kIndexPresent +
                rowHead(true, "exhibit-1-a\\tb.zip", "https://example.org/\\x1b[2J", "2026-11-01T10:00:00Z\\r") +
                shaLine(sha256HexOf(a), true) + "   notitie (onbevestigd): let op \\u202efdp.exe\n\n" +
                "[FOUT]              exhibit-2-\\u202e.zip — geen geldig bewijspakket\n\n" +
                "⚠ index verwijst naar ontbrekende pakketten: exhibit-9-\\x7f.zip\n" +
                "⚠ onverwachte bestanden in de zip (niet geverifieerd): stray\\x7f.txt\n" +
                verdictUnverified(1, 2, kSeeMissing + "; " + notCompared(1)));
}

// What counts as a proven time, exhibits that cannot be read, the block-data
// flags and every index entry compared: one case per row.
TEST(DossierE2E, ProvenTimeAndEveryExhibitAccountedFor) {
  // Holds the header and certificate files that the flags refer to, so it must outlive the loop;
  // runDossier has a separate directory for the zip.
  ScratchDir dir;
  const std::string bundle = bundleWith("a");
  // Plays two parts. It is the bundle's digest in the index and, because the attestation sits
  // directly on that digest without further steps, also the merkle root that block 871234 must
  // have for the proof to be confirmed.
  const std::string sha = sha256HexOf(bundle);
  // The three packages hold the same bundle and differ in what anchors it: a pending proof, a
  // block attestation, or a token beside that attestation. One index with one digest therefore
  // serves them all.
  const std::string pendingOnly = zipOf({{"bundle.zip", bundle}, {"bundle.zip.ots", proofOf(bundle)}});
  const std::string atBlock = ots::proofFor(bundle, ots::bitcoin(871234));
  const std::string blockOnly = zipOf({{"bundle.zip", bundle}, {"bundle.zip.ots", atBlock}});
  const std::string tokenAndBlock =
      zipOf({{"bundle.zip", bundle}, {"timestamp.tsr", tokenOf(bundle)}, {"bundle.zip.ots", atBlock}});
  const std::string confirm = "--btc-block=871234:" + sha;
  const std::string headers = dir.write("headers.txt", "871234 " + sha + "\n");
  // The height contains a letter, which must stop the run with exit code 2 instead of being
  // skipped as a useless line.
  const std::string badHeaders = dir.write("bad.txt", "87x 00\n");
  const std::string root = dir.write("root.pem", testPki().root().certPEM());
  const std::string index = indexJson("", {entry("1", "E1", "exhibit-1-a.zip", sha)});
  auto dossier = [&](const std::string& package) {
    return zipOf({{"dossier-index.json", index}, {"exhibit-1-a.zip", package}});
  };
  // The flag pass decides the count, the tag and the verdict together, so a row cannot expect a
  // mixed report. The lines argument goes between the row's head and the digest line, where the
  // state of the proof and the reasons for failure are printed.
  auto report = [&](bool pass, const std::string& lines) {
    return kHeading + exhibitsLine(1, pass ? 1 : 0) + kCoverAbsent + kIndexPresent + rowHead(pass, "exhibit-1-a.zip") +
           lines + shaLine(sha, true) + "\n" + (pass ? kVerdictPass : verdictUnverified(1, 1));
  };
  // Expected where an attestation is pending or its block unconfirmed and no token is present. A
  // block height inside a proof is only a claim until block data given by the user confirms its
  // root.
  const std::string noProvenTime =
      "   ✗ geen bewezen tijd (geen geldig RFC-3161-token en geen door blokdata bevestigde bitcoin-attestatie)\n";
  // Compression method 6 is not supported by the zip reader, so the name is recognised as an
  // exhibit but its content cannot be read.
  ZipEntry unopenable{.name = "exhibit-1-a.zip", .data = packageOf(bundle), .method = 6};

  struct Case {
    const char* label;
    std::string zip;
    std::vector<std::string> flags;
    int exitCode;
    std::string out;
    // The default lets rows that print a report leave out the error text, which must then be
    // empty.
    std::string err = "";
  };
  // An unconfirmed block satisfies --ots-require-bitcoin, which asks for an attestation to be
  // present; beside a token the exhibit passes, as the token proves the time. In reverse, a
  // confirmed block does not replace the token that --tsa-root demands. Malformed block data or an
  // unreadable anchor file ends with exit code 2 and no report, so a broken flag cannot be
  // mistaken for a verdict on the dossier.
  const Case cases[] = {
      {"pending_proof_alone", dossier(pendingOnly), {}, 1,
       report(false, "   OTS                 : in afwachting\n" + noProvenTime)},
      {"made_up_block_unconfirmed", dossier(blockOnly), {}, 1,
       report(false, "   OTS                 : blok 871234 (onbevestigd)\n" + noProvenTime)},
      {"block_confirmed_by_btc_block", dossier(blockOnly), {confirm}, 0, report(true, "")},
      {"block_confirmed_by_btc_headers", dossier(blockOnly), {"--btc-headers", headers}, 0, report(true, "")},
      {"require_bitcoin_says_confirmed", dossier(blockOnly), {"--ots-require-bitcoin", confirm}, 0,
       report(true, "   OTS                 : blok 871234 (bevestigd)\n")},
      {"require_bitcoin_met_by_unconfirmed_block_beside_a_token", dossier(tokenAndBlock), {"--ots-require-bitcoin"},
       0, report(true, "   OTS                 : blok 871234 (onbevestigd)\n")},
      {"require_bitcoin_on_pending_proof", dossier(pendingOnly), {"--ots-require-bitcoin"}, 1,
       report(false, "   OTS                 : in afwachting\n"
                     "   ✗ OTS-bewijs: bitcoin attestation required but none present (run `ots upgrade`)\n")},
      {"tsa_root_reached", dossier(packageOf(bundle)), {"--tsa-root", root}, 0, report(true, "")},
      {"tsa_root_demands_a_token", dossier(blockOnly), {"--tsa-root", root, confirm}, 1,
       report(false, "   ✗ RFC-3161-token ontbreekt (vereist door --tsa-root)\n")},
      {"bad_headers_file", dossier(blockOnly), {"--btc-headers", badHeaders}, 2, "",
       "error: btc-headers: bad height \"87x\"\n"},
      {"bad_btc_block", dossier(blockOnly), {"--btc-block", "871234"}, 2, "",
       "error: --btc-block \"871234\": want height:merkleroot\n"},
      {"unreadable_anchor_file", dossier(packageOf(bundle)), {"--tsa-root", dir.path().string() + "/weg.pem"}, 2, "",
       "error: read anchor: open " + dir.path().string() + "/weg.pem: no such file or directory\n"},
      {"exhibit_that_cannot_be_opened", buildZip(std::vector<ZipEntry>{unopenable}), {}, 1,
       kHeading + exhibitsLine(1, 0) + kCoverAbsent + kIndexAbsent +
           "[FOUT]              exhibit-1-a.zip — kon niet lezen: zip: Compression method not supported\n\n" +
           verdictUnverified(1, 1, kIndexGone + "; " + notCompared(1))},
      {"index_with_a_duplicate_key",
       zipOf({{"dossier-index.json", R"({"exhibits":[{"Package":"exhibit-1-a.zip","package":"x"}]})"},
              {"exhibit-1-a.zip", packageOf(bundle)}}),
       {}, 1,
       kHeading + exhibitsLine(1, 1) + kCoverAbsent + kIndexAbsent + rowHead(true, "exhibit-1-a.zip") + kNotInIndex +
           "\n" + verdictFail(kIndexGone)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expectRun(runDossier(c.zip, c.flags), c.exitCode, c.out, c.err);
  }
}

// Two entries naming one package are each compared on a row of their own,
// and the head says what the rows count; the duplicate rule still fails the
// dossier.
TEST(DossierE2E, EveryIndexEntryIsCompared) {
  std::string a = bundleWith("a");
  std::string b = bundleWith("b");
  // Both entries name one package and share the number 1. The first is wrong in digest, source and
  // time, the second right in all three, so a tool that looked at one entry alone would miss
  // either the errors or the match.
  std::string index = indexJson("", {entry("1", "E1", "exhibit-1-a.zip", sha256HexOf(b), "https://example.org/x",
                                           "2026-11-01T09:00:00Z", "eerste"),
                                     entry("1", "E2", "exhibit-1-a.zip", sha256HexOf(a), kSource, kCaptured, "tweede")});
  // The head still counts 1 package, verified once, and the extra "rijen" line explains the two
  // rows. That line is absent from reports in which no package is listed twice. The closing words
  // list the three differing fields before the duplicates.
  expectRun(runDossier(zipOf({{"dossier-index.json", index}, {"exhibit-1-a.zip", packageOf(a)}})), 1,
            kHeading + exhibitsLine(1, 1) +
                "rijen     : 2  (1 pakket staat meer dan eens in de index: één rij per index-regel)\n" +
                kCoverAbsent + kIndexPresent + rowHead(true, "exhibit-1-a.zip") +
                shaLine(sha256HexOf(a), false) + "   ✗ bron wijkt af van de index\n" +
                "   ✗ tijdstip wijkt af van de index\n" + "   notitie (onbevestigd): eerste\n\n" +
                rowHead(true, "exhibit-1-a.zip") + shaLine(sha256HexOf(a), true) +
                "   notitie (onbevestigd): tweede\n\n" + kDuplicates +
                verdictFail("de index wijkt af van de exhibits in bundle SHA-256, bron en vastlegtijd (zie ✗ "
                            "hierboven); " +
                            kSeeDuplicates));
}

// Every row that is not verified says why, one ✗ line per check that failed,
// in that check's own words; and a block whose root the block data
// contradicts is told apart from one that is merely unconfirmed.
TEST(DossierE2E, EveryFailingRowSaysWhy) {
  ScratchDir dir;
  const std::string bundle = bundleWith("a");
  const std::string sha = sha256HexOf(bundle);
  std::string reversed;  // the root as block explorers write it
  // Takes pairs of hex digits from the end, so "ab12cd" becomes "cd12ab". A digest has 64 digits;
  // the index runs 64, 62 down to 2 and the loop ends at 0, before the unsigned i - 2 could wrap
  // around.
  for (std::size_t i = sha.size(); i >= 2; i -= 2) reversed += sha.substr(i - 2, 2);
  const std::string otherRoot(64, '0');
  const std::string atBlock = ots::proofFor(bundle, ots::bitcoin(871234));
  // Two artifacts are listed and one of them is changed, with a third file that the manifest does
  // not know. The one reason line must then report both findings: 1 of 2 failing, and 1 file too
  // many.
  const std::string tampered =
      zipOf({{"manifest.json", manifestFor({{"page.html", "original"}, {"b.txt", "b"}})},
             {"page.html", "tampered"},
             {"b.txt", "b"},
             {"extra.txt", "x"}});
  // A proper token, but made over other bytes. Its signature is not the problem; the digest inside
  // it does not belong to this bundle.
  const std::string otherToken = tokenOf(bundleWith("another"));
  const std::string root = dir.write("root.pem", testPki().root().certPEM());
  const std::string index = indexJson("", {entry("1", "E1", "exhibit-1-a.zip", sha)});
  auto dossier = [&](const std::string& package) {
    return zipOf({{"dossier-index.json", index}, {"exhibit-1-a.zip", package}});
  };
  // The index holds the digest of the plain bundle. A case whose package holds another bundle
  // passes that digest as rowSha, which turns the digest line into a mismatch and adds the
  // matching phrase to the closing words. Left empty, the row shows the indexed digest and the
  // index counts as consistent.
  auto report = [&](const std::string& lines, const std::string& rowSha = "") {
    const std::string shown = rowSha.empty() ? sha : rowSha;
    return kHeading + exhibitsLine(1, 0) + kCoverAbsent + kIndexPresent + rowHead(false, "exhibit-1-a.zip") + lines +
           shaLine(shown, shown == sha) + "\n" + verdictUnverified(1, 1, shown == sha ? "" : "de index wijkt af van de exhibits in bundle SHA-256 (zie ✗ hierboven)");
  };
  // The message gives the roots in explorer byte order, so the proof's own value appears reversed.
  const std::string contradicted = "   OTS                 : blok 871234 (WIJKT AF van de blokdata)\n"
                                   "   ✗ OTS-bewijs: btc-headers: block 871234: proof commits to " +
                                   reversed + ", supplied " + otherRoot + "\n";
  const std::string other = bundleWith("another");
  // The same text is expected with and without block data: the proof is tied to the wrong bytes,
  // so confirming its block cannot help this bundle.
  const std::string otherBytes =
      "   OTS                 : bewijs hoort niet bij deze bundel (gemaakt voor andere bytes)\n"
      "   ✗ OTS-bewijs: file digest mismatch: bundle sha256=" +
      sha + " ots sha256=" + sha256HexOf(other) + "\n";
  // Has no exit code because the loop expects 1 for each row.
  struct Case {
    const char* label;
    std::string zip;
    std::vector<std::string> flags;
    std::string out;
  };
  // A contradicted block fails the exhibit even beside a valid token, with the same report as when
  // it stands alone. A missing token is reported in one line that names both flags demanding it.
  // The third row is used again after the loop through cases[2], so inserting a row ahead of it
  // would change what the JSON and HTML checks run on.
  const Case cases[] = {
      {"manifest_artifacts_and_extra_files",
       dossier(packageOf(tampered)),
       {},
       report("   ✗ manifest: 1 van 2 artefacten faalt: page.html (hash mismatch); 1 bestand staat niet in het "
              "manifest: extra.txt\n",
              sha256HexOf(tampered))},
      {"token_for_another_bundle",
       dossier(zipOf({{"bundle.zip", bundle}, {"timestamp.tsr", otherToken}})),
       {},
       report("   ✗ RFC-3161-token: messageImprint mismatch: bundle=" + sha + " token=" +
              sha256HexOf(bundleWith("another")) + "\n")},
      {"token_beside_a_contradicted_block",
       dossier(zipOf({{"bundle.zip", bundle}, {"timestamp.tsr", tokenOf(bundle)}, {"bundle.zip.ots", atBlock}})),
       {"--btc-block=871234:" + otherRoot},
       report(contradicted)},
      {"contradicted_block_alone",
       dossier(zipOf({{"bundle.zip", bundle}, {"bundle.zip.ots", atBlock}})),
       {"--btc-block=871234:" + otherRoot},
       report(contradicted)},
      {"demanded_token_missing",
       dossier(zipOf({{"bundle.zip", bundle}, {"bundle.zip.ots", atBlock}})),
       {"--tsa-root", root, "--btc-block=871234:" + sha},
       report("   ✗ RFC-3161-token ontbreekt (vereist door --tsa-root)\n")},
      {"demanded_token_and_proof_missing",
       dossier(zipOf({{"bundle.zip", bundle}})),
       {"--require-pinned-tsa", "--tsa-root", root, "--ots-require-bitcoin"},
       report("   ✗ RFC-3161-token ontbreekt (vereist door --require-pinned-tsa en --tsa-root)\n"
              "   ✗ OTS-bewijs ontbreekt (vereist door --ots-require-bitcoin)\n")},
      // A proof of other bytes anchors nothing of this bundle, even where
      // block data confirms its block.
      {"proof_made_for_other_bytes",
       dossier(zipOf({{"bundle.zip", bundle}, {"bundle.zip.ots", ots::proofFor(other, ots::bitcoin(840008))}})),
       {},
       report(otherBytes)},
      {"proof_made_for_other_bytes_in_a_confirmed_block",
       dossier(zipOf({{"bundle.zip", bundle}, {"bundle.zip.ots", ots::proofFor(other, ots::bitcoin(840008))}})),
       {"--btc-block=840008:" + sha256HexOf(other)},
       report(otherBytes)},
      {"unconfirmed_block_proves_no_time",
       dossier(zipOf({{"bundle.zip", bundle}, {"bundle.zip.ots", atBlock}})),
       {},
       report("   OTS                 : blok 871234 (onbevestigd)\n"
              "   ✗ geen bewezen tijd (geen geldig RFC-3161-token en geen door blokdata bevestigde "
              "bitcoin-attestatie)\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expectRun(runDossier(c.zip, c.flags), 1, c.out);
  }

  // The same reason in the JSON and HTML forms, and the contradicted state of
  // the attestation; the HTML closes with the text's closing words.
  const std::string zip = cases[2].zip;
  // The reason without the text report's indent, cross and newline, so that it can be looked for
  // inside both other formats.
  const std::string reason = "OTS-bewijs: btc-headers: block 871234: proof commits to " + reversed + ", supplied " +
                             otherRoot;
  // The JSON and HTML documents are searched for fragments and not compared whole; the full
  // document is streamed into some checks so that a failure shows what was printed.
  RunResult json = runDossier(zip, {"--json", "--btc-block=871234:" + otherRoot});
  EXPECT_EQ(json.exitCode, 1);
  // The match runs on to the "index" key, which proves that the list holds this single reason and
  // no second one.
  EXPECT_NE(json.out.find(R"("reasons":[{"code":"otsFailed","text":")" + reason + R"("}],"index":)"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find(R"({"kind":"bitcoin","state":"contradicted","blockHeight":871234)"), std::string::npos);
  RunResult html = runDossier(zip, {"--html", "--btc-block=871234:" + otherRoot});
  EXPECT_EQ(html.exitCode, 1);
  EXPECT_NE(html.out.find("<p><span class=\"status fail\">✗ " + reason + "</span></p>"), std::string::npos)
      << html.out;
  std::string closing = closingUnverified(1, 1);
  // HTML puts the closing words into one paragraph: inner line breaks become spaces, and the last
  // one, which would leave a space before the end tag, is removed by pop_back.
  std::replace(closing.begin(), closing.end(), '\n', ' ');
  closing.pop_back();
  EXPECT_NE(html.out.find("<p class=\"proves\">" + closing + "</p>"), std::string::npos);
}

// The closing words claim only what the run showed: with an exhibit not
// verified, only those marked GEVERIFIEERD are authentic, and an exhibit
// that could not be read was never compared with the index.
TEST(DossierE2E, ClosingWordsUnderEachFailingVerdict) {
  const std::string a = bundleWith("a");
  const std::string b = bundleWith("b");
  const std::string tampered = zipOf({{"manifest.json", manifestFor({{"page.html", "original"}})},
                                      {"page.html", "tampered"}});
  const std::string shaA = sha256HexOf(a);
  const std::string shaB = sha256HexOf(b);
  // Shared by the cases in which the first exhibit verifies and agrees with the index; the last
  // case, where the index gives it the wrong digest, builds its own row.
  const std::string rowA = rowHead(true, "exhibit-1-a.zip") + shaLine(shaA, true) + "\n";
  // The expected row has a matching digest, so the cases that use it must index the digest of the
  // tampered bundle. The failure then comes from the manifest alone and the index still counts as
  // consistent for this exhibit.
  const std::string failedB = rowHead(false, "exhibit-2-b.zip") +
                              "   ✗ manifest: 1 van 1 artefacten faalt: page.html (hash mismatch)\n" +
                              shaLine(sha256HexOf(tampered), true) + "\n";
  // Works on a copy of the exhibits and adds the index as the last member; its place in the zip
  // does not matter to the report.
  auto dossier = [&](const Files& exhibits, const std::vector<Entry>& entries) {
    Files files = exhibits;
    files.emplace_back("dossier-index.json", indexJson("", entries));
    return zipOf(files);
  };
  // For the two cases whose second package cannot be read. Its digest entry is correct for b, but
  // the tool cannot get far enough to compare it and must say so instead of claiming consistency.
  const std::vector<Entry> both = {entry("1", "E1", "exhibit-1-a.zip", shaA), entry("2", "E2", "exhibit-2-b.zip", shaB)};
  struct Case {
    const char* label;
    std::string zip;
    std::string out;
  };
  // The cases climb from a pure index difference, through one failed or unreadable exhibit, to all
  // of these at once. In the last, one exhibit verifies but differs from the index, one fails and
  // one is no zip: 2 of 3 are unverified, while the phrase on unread packages counts 1.
  const Case cases[] = {
      {"every_exhibit_verified_index_differs",
       dossier({{"exhibit-1-a.zip", packageOf(a)}, {"exhibit-2-b.zip", packageOf(b)}},
               {entry("1", "E1", "exhibit-1-a.zip", shaA), entry("2", "E2", "exhibit-2-b.zip", shaA)}),
       kHeading + exhibitsLine(2, 2) + kCoverAbsent + kIndexPresent + rowA + rowHead(true, "exhibit-2-b.zip") +
           shaLine(shaB, false) + "\n" +
           verdictFail("de index wijkt af van de exhibits in bundle SHA-256 (zie ✗ hierboven)")},
      {"one_exhibit_not_verified",
       dossier({{"exhibit-1-a.zip", packageOf(a)}, {"exhibit-2-b.zip", packageOf(tampered)}},
               {entry("1", "E1", "exhibit-1-a.zip", shaA),
                entry("2", "E2", "exhibit-2-b.zip", sha256HexOf(tampered))}),
       kHeading + exhibitsLine(2, 1) + kCoverAbsent + kIndexPresent + rowA + failedB + verdictUnverified(1, 2)},
      // The zip reader refuses the exhibit, and the row says why.
      {"one_exhibit_refused",
       dossier({{"exhibit-1-a.zip", packageOf(a)}, {"exhibit-2-b.zip", zipOf({{"bundle.zip", b}, {"bundle.zip", b}})}},
               both),
       kHeading + exhibitsLine(2, 1) + kCoverAbsent + kIndexPresent + rowA +
           "[FOUT]              exhibit-2-b.zip — zip geweigerd: zip: two members named bundle.zip\n\n" +
           verdictUnverified(1, 2, notCompared(1))},
      {"one_exhibit_unreadable",
       dossier({{"exhibit-1-a.zip", packageOf(a)}, {"exhibit-2-b.zip", "geen zip"}}, both),
       kHeading + exhibitsLine(2, 1) + kCoverAbsent + kIndexPresent + rowA +
           "[FOUT]              exhibit-2-b.zip — geen geldig bewijspakket\n\n" +
           verdictUnverified(1, 2, notCompared(1))},
      {"unreadable_unverified_and_index_differs",
       dossier({{"exhibit-1-a.zip", packageOf(a)}, {"exhibit-2-b.zip", packageOf(tampered)},
                {"exhibit-3-c.zip", "geen zip"}},
               {entry("1", "E1", "exhibit-1-a.zip", shaB),
                entry("2", "E2", "exhibit-2-b.zip", sha256HexOf(tampered)),
                entry("3", "E3", "exhibit-3-c.zip", "")}),
       kHeading + exhibitsLine(3, 1) + kCoverAbsent + kIndexPresent + rowHead(true, "exhibit-1-a.zip") +
           shaLine(shaA, false) + "\n" + failedB +
           "[FOUT]              exhibit-3-c.zip — geen geldig bewijspakket\n\n" +
           verdictUnverified(2, 3, "de index wijkt af van de exhibits in bundle SHA-256 (zie ✗ hierboven); " +
                                       notCompared(1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expectRun(runDossier(c.zip), 1, c.out);
  }
}

// A stored exhibit, or a stored member in it, whose bytes fail their CRC-32
// reads as a deflated one does: the archive is damaged.
TEST(DossierE2E, StoredAndDeflatedMembersFailTheirCrcAlike) {
  const std::string bundle = bundleWith("a");
  const std::string sha = sha256HexOf(bundle);
  const std::string index = indexJson("", {entry("1", "E1", "exhibit-1-a.zip", sha)});
  // Takes the complete [FOUT] row, because the package or its bundle is unreadable and there is no
  // head or digest to show.
  auto report = [&](const std::string& row) {
    return kHeading + exhibitsLine(1, 0) + kCoverAbsent + kIndexPresent + row + verdictUnverified(1, 1, notCompared(1));
  };
  // A bundle whose one artifact fails its CRC-32.
  auto damagedBundle = [](bool deflate) {
    const std::string html = "<html>a</html>";
    // The manifest is computed from the same text as the artifact, so digest and size would agree.
    // The wrong CRC-32 is the one defect, and the failure must come from reading the member, not
    // from comparing it.
    return buildZip(std::vector<ZipEntry>{{.name = "manifest.json", .data = manifestFor({{"page.html", html}})},
                                          {.name = "page.html", .data = html, .deflate = deflate, .corruptCrc = true}});
  };
  struct Case {
    const char* label;
    // A function of the compression flag, so the stored and the deflated archive come from one
    // recipe and differ in nothing else that is intended.
    std::function<std::string(bool deflate)> zip;
    // Empty when the report cannot be fixed in advance, since it contains the digest of the
    // damaged bundle; the loop then looks for the reason line alone.
    std::string out;
  };
  const Case cases[] = {
      {"exhibit",
       [&](bool deflate) {
         return buildZip(std::vector<ZipEntry>{
             {.name = "dossier-index.json", .data = index},
             {.name = "exhibit-1-a.zip", .data = packageOf(bundle), .deflate = deflate, .corruptCrc = true}});
       },
       report("[FOUT]              exhibit-1-a.zip — kon niet lezen: zip: CRC error\n\n")},
      {"bundle_in_exhibit",
       [&](bool deflate) {
         // The token is made for the intact bundle bytes, but the member cannot be read back, so
         // the package counts as invalid before any anchor matters.
         return zipOf({{"dossier-index.json", index},
                       {"exhibit-1-a.zip",
                        buildZip(std::vector<ZipEntry>{{.name = "bundle.zip", .data = bundle, .deflate = deflate,
                                                        .corruptCrc = true},
                                                       {.name = "timestamp.tsr", .data = tokenOf(bundle)}})}});
       },
       report("[FOUT]              exhibit-1-a.zip — geen geldig bewijspakket\n\n")},
      {"artifact_in_bundle",
       [&](bool deflate) {
         // Hashed after damaging and for each compression form separately, so that the index
         // agrees with the bundle and the manifest failure is the one finding.
         const std::string damaged = damagedBundle(deflate);
         return zipOf({{"dossier-index.json", indexJson("", {entry("1", "E1", "exhibit-1-a.zip", sha256HexOf(damaged))})},
                       {"exhibit-1-a.zip", packageOf(damaged)}});
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const RunResult stored = runDossier(c.zip(false));
    const RunResult deflated = runDossier(c.zip(true));
    EXPECT_EQ(stored.exitCode, 1);
    EXPECT_EQ(stored.err, "");
    if (!c.out.empty()) {
      EXPECT_EQ(stored.out, c.out);
    } else {
      EXPECT_NE(stored.out.find("   ✗ manifest: 1 van 1 artefacten faalt: page.html (read failed: zip: CRC error)\n"),
                std::string::npos)
          << stored.out;
    }
    // The damaged bundles differ in their bytes, so in their digests.
    if (!c.out.empty()) {
      // Comparing the two full reports is possible where the damage prevents any digest from being
      // printed.
      EXPECT_EQ(stored.out, deflated.out);
    }
    EXPECT_EQ(stored.exitCode, deflated.exitCode);
  }
}

TEST(DossierE2E, ReadingErrors) {
  std::string good = packageOf(bundleWith("a"));
  ScratchDir dir;
  // Names a file that is not created. It has to go through runMorra directly, because runDossier
  // writes the file it passes on.
  std::string missingPath = (dir.path() / "weg.zip").string();
  struct Case {
    const char* label;
    std::string zip;
    std::string err;
  };
  const Case cases[] = {
      {"double_dot_in_name", zipOf({{"exhibit-1-a.zip", good}, {"notes..txt", "n"}}),
       "error: verdacht pad in zip: \"notes..txt\"\n"},
      {"double_dot_in_exhibit_name", zipOf({{"exhibit-1-a..b.zip", good}}),
       "error: verdacht pad in zip: \"exhibit-1-a..b.zip\"\n"},
      {"climbing_file", buildZip(std::vector<ZipEntry>{directoryEntry("../x/"), {.name = "../x/a.txt", .data = "a"}}),
       "error: verdacht pad in zip: \"../x/a.txt\"\n"},
      {"absolute_name", zipOf({{"/abs/exhibit-1-a.zip", good}}),
       "error: verdacht pad in zip: \"/abs/exhibit-1-a.zip\"\n"},
      {"quoted_escapes", zipOf({{"a\t..\\\"b", "n"}}), "error: verdacht pad in zip: \"a\\t..\\\\\\\"b\"\n"},
      // The zip reader's reason, as verify gives it after "open zip: ".
      {"two_members_of_one_name", zipOf({{"exhibit-1-a.zip", good}, {"exhibit-1-a.zip", good}}),
       "error: geen leesbare .zip: zip: two members named exhibit-1-a.zip\n"},
      {"bytes_after_the_end_record", zipOf({{"exhibit-1-a.zip", good}}) + "x",
       "error: geen leesbare .zip: zip: 1 byte after the end-of-central-directory record\n"},
      {"not_a_zip", "dit is geen zip", "error: geen leesbare .zip\n"},
      {"empty_file", "", "error: geen leesbare .zip\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expectRun(runDossier(c.zip), 2, "", c.err);
  }
  expectRun(runMorra({"verify-dossier", missingPath}), 2, "",
            "error: open " + missingPath + ": no such file or directory\n");
}

TEST(DossierE2E, CommandLine) {
  ScratchDir dir;
  std::string a = bundleWith("a");
  // A dossier that passes without extra switches, so an exit code other than 0 below is due to the
  // arguments.
  std::string path = dir.write(
      "d.zip", zipOf({{"dossier-index.json", indexJson("", {entry("1", "E1", "exhibit-1-a.zip", sha256HexOf(a))})},
                         {"exhibit-1-a.zip", packageOf(a)}}));
  struct Case {
    const char* label;
    std::vector<std::string> args;  // after the command word
    int exitCode;
    std::string err;
  };
  // Standard output must be empty in each row, help included: the usage text goes to the error
  // stream, with 0 when it was asked for and 2 when the command line was wrong. As with verify, a
  // switch behind the path is taken for a second path.
  const Case cases[] = {
      {"no_path", {}, 2, kUsage},
      {"two_paths", {path, path}, 2, kUsage},
      {"flag_after_path", {path, "--require-pinned-tsa"}, 2, kUsage},
      {"help_short", {"-h"}, 0, kUsage},
      {"help_long", {"--help"}, 0, kUsage},
      {"help_single_dash", {"-help", path}, 0, kUsage},
      {"undefined_flag", {"--yaml", path}, 2, "flag provided but not defined: -yaml\n" + kUsage},
      {"json_after_path", {path, "--json"}, 2, kUsage},
      {"bad_boolean", {"--ots-require-bitcoin=maybe", path}, 2,
       "invalid boolean value \"maybe\" for -ots-require-bitcoin: parse error\n" + kUsage},
      {"bad_syntax", {"---require-pinned-tsa", path}, 2, "bad flag syntax: ---require-pinned-tsa\n" + kUsage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = {"verify-dossier"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectRun(runMorra(args), c.exitCode, "", c.err);
  }
  // Both switches, in either syntax, before the path: each demands its own
  // anchor, and an exhibit with only a pending proof has neither.
  RunResult r = runMorra({"verify-dossier", "--require-pinned-tsa", "-ots-require-bitcoin=true", "--", path});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");
  // Checks the end of the report alone; the reasons in the row are left to the tests that spell
  // them out.
  EXPECT_TRUE(r.out.ends_with(verdictUnverified(1, 1))) << r.out;
  // The same file without the switches must pass, which shows that the failure above came from
  // their demands and not from the dossier.
  RunResult plain = runMorra({"verify-dossier", "--", path});
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_TRUE(plain.out.ends_with(kVerdictPass));
}

}  // namespace
}  // namespace morra::testing
