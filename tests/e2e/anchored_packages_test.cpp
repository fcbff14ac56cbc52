// End-to-end: dossiers and timelines of packages that carry a valid
// time-stamp token and OpenTimestamps proof, so that every exhibit or capture
// goes through the whole verification chain.
#include <gtest/gtest.h>

#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/ots_builder.hpp"
#include "support/pki.hpp"
#include "support/zip_writer.hpp"

namespace morra::testing {
namespace {

// Builds bundles in memory, wraps each with a token and a proof over those exact bytes, runs the
// program on the result and compares its whole report character for character. Anchors says how a
// package departs from the case that verifies, and anchoredPackage makes it. The dossier test gets
// its expected digests by building the same bundle again, so buildBundle must give the same bytes
// for the same arguments. The report texts are spelled out here, so a change of wording in the
// program has to be made here as well.
const std::string kSource = "https://example.org/page";

// The defaults give a package that verifies, and a test changes just the field it is about.
// tokenUnix does not follow the claimed capture time: a test in which the two are compared must
// set it.
struct Anchors {
  std::int64_t tokenUnix = 1793527200;  // 2026-11-01T10:00:00Z
  std::string tree = ots::bitcoin(5);   // the proof's tree over the bundle's digest
  // Puts plain text where the response belongs; tokenUnix then has no effect.
  bool garbageToken = false;
};

std::string anchoredPackage(const std::string& capturedAt, const std::string& text, const Anchors& anchors = {}) {
  // The token and the proof are both made over these zip bytes, not over the text, so a change to
  // the text, source or capture time changes what they cover.
  std::string bundle = buildBundle({{"text.txt", text}}, kSource, capturedAt);
  TokenOptions token;
  token.message = bundle;
  token.genTimeUnix = anchors.tokenUnix;
  token.chainDER = {testPki().intermediate().certDER};
  // Read as DER, "not a token" is a tag byte 'n' and a length byte 'o', 0x6F or 111, with just 9
  // bytes after them. That is the "too long" from OpenSSL that the timeline test expects.
  std::string tsr = anchors.garbageToken ? "not a token" : makeResponse(testPki().tsaEcdsa(), token);
  return buildZip(Files{{"bundle.zip", bundle}, {"timestamp.tsr", tsr},
                        {"bundle.zip.ots", ots::proofFor(bundle, anchors.tree)}});
}

const std::string kDossierFooter =
    "Let op: dit bevestigt dat elk exhibit-pakket authentiek is (tijdstempel/anker geldig voor díe bundel-bytes)\n"
    "en dat de index die pakketten consistent beschrijft. Het bevestigt NIET de cover-PDF, de notities, of de\n"
    "feitelijke juistheid van bron/tijd. De volgorde/selectie in het dossier is door de opsteller bepaald.\n";

// The package name doubles as the text inside the bundle. anchoredPackage must get that same name
// and time, or BundleSha256 is the digest of other bytes. The JSON is pasted together without
// escaping, so the arguments must hold no quote or backslash.
std::string indexEntry(int number, const std::string& package, const std::string& capturedAt) {
  std::string bundle = buildBundle({{"text.txt", package}}, kSource, capturedAt);
  return "{\"Number\":" + std::to_string(number) + ",\"Ref\":\"R" + std::to_string(number) + "\",\"Source\":\"" +
         kSource + "\",\"CapturedAt\":\"" + capturedAt + "\",\"BundleSha256\":\"" + sha256HexOf(bundle) +
         "\",\"Package\":\"" + package + "\"}";
}

TEST(AnchoredDossier, EveryExhibitVerifiesAndTheSwitchesBite) {
  ScratchDir dir;
  const std::string t1 = "2026-11-01T10:00:00Z", t2 = "2026-11-02T10:00:00Z";
  // A calendar's promise without a block: enough for the plain run, refused under
  // --ots-require-bitcoin.
  Anchors pendingOnly;
  pendingOnly.tree = ots::pending("https://calendar.example");
  std::string index = "{\"dossier\":{\"Title\":\"Zaak 7\"},\"exhibits\":[" + indexEntry(1, "exhibit-1-a.zip", t1) +
                      "," + indexEntry(2, "exhibit-2-b.zip", t2) + "]}";
  // The second exhibit claims 2 November while its token keeps the default time, a day earlier.
  // The dossier report is still expected to verify it, without a warning.
  std::string dossier = dir.write(
      "d.zip", buildZip(Files{{"dossier-index.json", index},
                              {"bewijsdossier.pdf", "%PDF"},
                              {"exhibit-1-a.zip", anchoredPackage(t1, "exhibit-1-a.zip")},
                              {"exhibit-2-b.zip", anchoredPackage(t2, "exhibit-2-b.zip", pendingOnly)}}));
  auto sha = [&](const std::string& name, const std::string& t) {
    return sha256HexOf(buildBundle({{"text.txt", name}}, kSource, t));
  };
  // One exhibit's block. An empty ots or why drops its line altogether. The digest line always
  // ends in a match with the index, for failed exhibits too, because that comparison is apart from
  // the token and the proof. The label is printed as given, so callers pass "GEVERIFIEERD" with
  // its four trailing spaces.
  auto row = [&](const char* label, const std::string& name, const std::string& t, const std::string& ots = "",
                 const std::string& why = "") {
    return std::string("[") + label + "]  " + name + "\n   bron (uit manifest) : " + kSource +
           "\n   vastgelegd (geclaimd): " + t + "\n" + (ots.empty() ? "" : "   OTS                 : " + ots + "\n") +
           (why.empty() ? "" : "   ✗ " + why + "\n") + "   bundle SHA-256      : " + sha(name, t) +
           "  ✓ komt overeen met index\n\n";
  };
  // The closing words when some exhibits are not verified.
  auto notAll = [](int unverified) {
    return "Let op: dit bevestigt alleen dat de exhibit-pakketten gemarkeerd GEVERIFIEERD authentiek zijn "
           "(tijdstempel/anker\ngeldig voor díe bundel-bytes); " +
           std::to_string(unverified) + " van de 2 exhibit-pakket(ten) " + (unverified == 1 ? "is" : "zijn") +
           " NIET geverifieerd (zie hierboven).\n"
           "De index beschrijft de pakketten consistent.\n"
           "Het bevestigt evenmin de cover-PDF, de notities, of de feitelijke juistheid van bron/tijd.\n"
           "De volgorde/selectie in het dossier is door de opsteller bepaald.\n";
  };
  // pass picks just the verdict line, while the closing words follow from the count: 2 verified
  // gives the full footer, 1 gives notAll(1) with "is", 0 gives notAll(2) with "zijn". Callers
  // must keep the two arguments consistent.
  auto report = [&](int verified, const std::string& rows, bool pass) {
    return "=== Bewijsdossier-verificatie ===\n"
           "dossier   : Zaak 7  (index-metadata, NIET geverifieerd)\n"
           "exhibits  : 2 pakket(ten)  (" + std::to_string(verified) + " geverifieerd)\n"
           "cover-PDF : aanwezig (NIET geverifieerd — informatief)\n"
           "index     : aanwezig (metadata, niet geankerd — alleen kruiscontrole)\n\n" +
           rows + "\n" +
           (pass ? "DOSSIER: GEVERIFIEERD — elk exhibit-pakket is op zichzelf authentiek en de index beschrijft ze "
                   "consistent.\n"
                 : "DOSSIER: NIET VOLLEDIG GEVERIFIEERD\n") +
           (verified == 2 ? kDossierFooter : notAll(2 - verified));
  };

  RunResult plain = runMorra({"verify-dossier", dossier});
  EXPECT_EQ(plain.err, "");
  // Neither row has an OTS line, though both packages hold a proof: the dossier report shows it
  // here just when the bitcoin switch is given.
  EXPECT_EQ(plain.out, report(2, row("GEVERIFIEERD    ", "exhibit-1-a.zip", t1) +
                                     row("GEVERIFIEERD    ", "exhibit-2-b.zip", t2), true));
  EXPECT_EQ(plain.exitCode, 0);

  // The test authority chains to no shipped root.
  RunResult pinned = runMorra({"verify-dossier", "--require-pinned-tsa", dossier});
  const std::string unpinned = "RFC-3161-token: pinned TSA: unable to get local issuer certificate";
  // The index still matches both bundles, so the rows differ from the plain run in label and
  // reason alone.
  EXPECT_EQ(pinned.out, report(0, row("NIET GEVERIFIEERD", "exhibit-1-a.zip", t1, "", unpinned) +
                                      row("NIET GEVERIFIEERD", "exhibit-2-b.zip", t2, "", unpinned), false));
  EXPECT_EQ(pinned.exitCode, 1);

  // Only the second exhibit's proof is still pending. The first one's
  // attestation is present (what the switch demands), and its row says that
  // nothing confirmed the block.
  RunResult bitcoin = runMorra({"verify-dossier", "--ots-require-bitcoin", dossier});
  // One failed exhibit is enough for exit code 1 and the "not fully verified" verdict, though the
  // other keeps its own verified label.
  EXPECT_EQ(bitcoin.out, report(1, row("GEVERIFIEERD    ", "exhibit-1-a.zip", t1, "blok 5 (onbevestigd)") +
                                       row("NIET GEVERIFIEERD", "exhibit-2-b.zip", t2, "in afwachting",
                                           "OTS-bewijs: bitcoin attestation required but none present (run `ots "
                                           "upgrade`)"),
                                false));
  EXPECT_EQ(bitcoin.exitCode, 1);
}

const std::string kTimelineHeaderTail =
    "volgorde        : op geclaimde vastlegtijd (in het geankerde manifest; RFC-3161/OTS bewijzen 'niet later dan')\n"
    "\n";
// The counts are fixed text: they hold for the one test below, with its four captures of which one
// is broken.
const std::string kTimelineFooter =
    "Let op: dit toont uitsluitend de wijzigingen tussen de AANGEBODEN, geverifieerde captures.\n"
    "1 van de 4 captures is NIET geverifieerd (zie hierboven): over hun inhoud toont dit niets aan.\n"
    "De afwezigheid van een wijziging bewijst niet de afwezigheid van tussentijdse wijzigingen.\n";

// The captures are given newest first and must come out by claimed time. Each verified one is
// compared with the verified one before it, so the texts are chosen to give +1 −1 (twee becomes
// drie) and then +1 −0 (vier is added).
TEST(AnchoredTimeline, TokenTimesProofSummariesAndLateClaims) {
  ScratchDir dir;
  Anchors twoBlocks;
  // Two branches: the fork marker opens the first, which ends at block 840001, and the second
  // hashes once more before block 840000. The report names the blocks in this order, not by
  // height.
  twoBlocks.tree = ots::fork() + ots::bitcoin(840001) + ots::op(ots::kSha256) + ots::bitcoin(840000);
  Anchors lateClaim;  // token made ten minutes before the claimed capture time
  // Gives 2 November 09:50 against a claim of 10:00, which must raise the warning. With the four
  // minutes of the next capture, which must not, this places the tolerance between the two without
  // fixing its exact value.
  lateClaim.tokenUnix = 1793527200 + 86400 - 600;
  lateClaim.tree = ots::pending("https://calendar.example");
  Anchors fourMinutes;  // four minutes before: no warning
  fourMinutes.tokenUnix = 1793527200 + 2 * 86400 - 240;
  Anchors broken;
  broken.garbageToken = true;
  // The unknown op comes first, so parsing stops before the attestation. Token and proof are both
  // broken so that the report must name both reasons, not just the first.
  broken.tree = ots::op(0x09) + ots::bitcoin(1);

  std::string a = dir.write("a.zip", anchoredPackage("2026-11-01T10:00:00Z", "een\ntwee\n", twoBlocks));
  std::string b = dir.write("b.zip", anchoredPackage("2026-11-02T10:00:00Z", "een\ndrie\n", lateClaim));
  std::string c = dir.write("c.zip", anchoredPackage("2026-11-03T10:00:00Z", "een\ndrie\nvier\n", fourMinutes));
  std::string d = dir.write("d.zip", anchoredPackage("2026-11-04T10:00:00Z", "vijf\n", broken));

  RunResult r = runMorra({"timeline", d, c, b, a});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 1);
  // The token that cannot be parsed leaves its time at year 1, and its proof summary is a dash.
  // That capture gets no diff, as its text is not verified.
  EXPECT_EQ(r.out,
            "=== Geverifieerde wijzigingsgeschiedenis ===\n"
            "bewijspakketten : 4  (3 geverifieerd, 1 NIET geverifieerd)\n" + kTimelineHeaderTail +
            "[GEVERIFIEERD    ]  2026-11-01T10:00:00Z (geclaimd)\n"
            "   bron     : https://example.org/page\n"
            "   RFC-3161 : 2026-11-01 10:00:00 UTC    OTS : blok 840001 (onbevestigd), blok 840000 (onbevestigd)\n"
            "\n"
            "[GEVERIFIEERD    ]  2026-11-02T10:00:00Z (geclaimd)\n"
            "   bron     : https://example.org/page\n"
            "   RFC-3161 : 2026-11-02 09:50:00 UTC    OTS : in afwachting\n"
            "   ⚠ geclaimde vastlegtijd ligt NA het RFC-3161-tijdstempel — controleer.\n"
            "   Δ t.o.v. vorige geverifieerde capture: +1 −1  (onafhankelijk herberekend uit de geverifieerde teksten)\n"
            "       - twee\n"
            "       + drie\n"
            "\n"
            "[GEVERIFIEERD    ]  2026-11-03T10:00:00Z (geclaimd)\n"
            "   bron     : https://example.org/page\n"
            "   RFC-3161 : 2026-11-03 09:56:00 UTC    OTS : blok 5 (onbevestigd)\n"
            "   Δ t.o.v. vorige geverifieerde capture: +1 −0  (onafhankelijk herberekend uit de geverifieerde teksten)\n"
            "       + vier\n"
            "\n"
            "[NIET GEVERIFIEERD]  2026-11-04T10:00:00Z (geclaimd)\n"
            "   bron     : https://example.org/page\n"
            "   RFC-3161 : 0001-01-01 00:00:00 UTC    OTS : -\n"
            "   ✗ RFC-3161-token: parse tsr: error:0680009B:asn1 encoding routines::too long\n"
            "   ✗ OTS-bewijs: parse tree: unknown op 0x09\n"
            "   (diff overgeslagen — niet geverifieerd; hiaat in de keten)\n"
            "\n" + kTimelineFooter);
}

}  // namespace
}  // namespace morra::testing
