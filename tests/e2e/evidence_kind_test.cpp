// End-to-end: one kind per zip for every command. A zip whose names make it
// a dossier and a package (or a bare bundle) at once is refused by verify,
// verify-dossier, batch and timeline alike, each in its own language; taken
// one way it passed while taken the other way it failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/ots_builder.hpp"
#include "support/pki.hpp"
#include "support/zip_writer.hpp"

namespace morra::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSource = "https://example.org/page";
const std::string kCaptured = "2026-11-01T10:00:00Z";

std::string tokenFor(const std::string& bundle) {
  TokenOptions options;
  options.message = bundle;
  options.chainDER = {testPki().intermediate().certDER};
  return makeResponse(testPki().tsaEcdsa(), options);
}

std::string packageOf(const std::string& bundle) {
  return buildZip(Files{{"bundle.zip", bundle},
                        {"timestamp.tsr", tokenFor(bundle)},
                        {"bundle.zip.ots", ots::proofFor(bundle, ots::pending("https://calendar.example"))}});
}

std::string indexFor(const std::string& package, const std::string& sha) {
  return "{\"exhibits\":[{\"number\":1,\"ref\":\"E1\",\"source\":\"" + kSource + "\",\"capturedAt\":\"" + kCaptured +
         "\",\"bundleSha256\":\"" + sha + "\",\"package\":\"" + package + "\"}]}";
}

// A dossier whose one exhibit was forged after it was anchored: its
// page.html is not the one its manifest lists.
Files forgedDossier(const std::string& indexName) {
  const std::string forged = buildZip(Files{{"manifest.json", manifestFor({{"page.html", "<html>bekendmaking</html>"}})},
                                             {"page.html", "<html>BEKENDMAKING</html>"}});
  return Files{{indexName, indexFor("exhibit-1-bekendmaking.zip", sha256HexOf(forged))},
               {"exhibit-1-bekendmaking.zip", packageOf(forged)}};
}

// The summary with its figures of time and rate masked.
std::string masked(const std::string& err) {
  static const std::regex figures(R"(in [0-9.]+ s: [0-9.]+ inputs/s, [0-9.]+ MB/s)");
  return std::regex_replace(err, figures, "in T s: R inputs/s, M MB/s");
}

TEST(EvidenceKind, ADossierThatIsAlsoAPackageOrABundleIsRefusedByEveryCommand) {
  const std::string other = buildBundle({{"page.html", "<html>iets anders</html>"}});
  // A bare bundle whose manifest lists the dossier's members too: verify
  // passes it on its manifest.
  auto bundleHolding = [](const Files& dossier) {
    Files files(dossier.begin(), dossier.end());
    return buildBundle(files);
  };
  auto withPackage = [&](const Files& dossier) {
    Files files = dossier;
    files.emplace_back("bundle.zip", other);
    files.emplace_back("timestamp.tsr", tokenFor(other));
    return buildZip(files);
  };
  struct Case {
    const char* label;
    std::string zip;
    std::string dossierMember;  // as quoted in the refusal
    std::string otherMember;
    bool bareBundle;
  };
  const Case cases[] = {
      {"dossier_and_package", withPackage(forgedDossier("dossier-index.json")), "dossier-index.json", "bundle.zip",
       false},
      // verify-dossier takes its index from a folder too.
      {"index_in_a_folder_and_package", withPackage(forgedDossier("stukken/dossier-index.json")),
       "stukken/dossier-index.json", "bundle.zip", false},
      {"dossier_and_bare_bundle", bundleHolding(forgedDossier("dossier-index.json")), "dossier-index.json",
       "manifest.json", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    const std::string path = dir.write("bewijsdossier.zip", c.zip);
    const std::string english = "ambiguous zip: both a dossier (member \"" + c.dossierMember + "\") and " +
                                (c.bareBundle ? "a bare bundle" : "an evidence package") + " (member \"" +
                                c.otherMember + "\")";
    const std::string dutch = "dubbelzinnige zip: zowel een dossier (bestand \"" + c.dossierMember + "\") als " +
                              (c.bareBundle ? "een kale bundel" : "een bewijspakket") + " (bestand \"" +
                              c.otherMember + "\")";

    expectRuns({{"verify", {"verify", path}, 2, "", "error: " + english + "\n"},
                {"verify_json", {"verify", "--json", path}, 2, "", "error: " + english + "\n"},
                {"verify_dossier", {"verify-dossier", path}, 2, "", "error: " + dutch + "\n"}});

    RunResult batch = runMorra({"batch", path});
    EXPECT_EQ(batch.exitCode, 1);
    EXPECT_EQ(batch.out, "{\"path\":\"" + path + "\",\"kind\":\"ambiguous\",\"pass\":false,\"error\":\"" +
                             std::regex_replace(english, std::regex("\""), "\\\"") + "\"}\n");
    EXPECT_EQ(masked(batch.err), "batch: 1 inputs: 0 passed, 0 failed, 1 unreadable; " +
                                     std::to_string(fs::file_size(path)) + " bytes in T s: R inputs/s, M MB/s\n");
    // The line's kind is one the schema knows.
    RunResult valid = runCommand({"python3", std::string(MORRA_SOURCE_DIR) + "/tests/shell/validate_json.py",
                                  std::string(MORRA_SOURCE_DIR) + "/doc/morra-verify.schema.json", "batch",
                                  dir.write("out.jsonl", batch.out)});
    EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;

    // Given as a capture beside itself: a row of its own each time.
    const std::string copy = dir.write("kopie.zip", c.zip);
    const std::string row = "   " + dutch + "\n\n";
    expectRuns({{"timeline",
                 {"timeline", path, copy},
                 1,
                 "=== Geverifieerde wijzigingsgeschiedenis ===\n"
                 "bewijspakketten : 2  (0 geverifieerd, 2 NIET geverifieerd)\n"
                 "volgorde        : op geclaimde vastlegtijd (in het geankerde manifest; RFC-3161/OTS bewijzen 'niet "
                 "later dan')\n\n"
                 "[FOUT]              " + path + "\n" + row + "[FOUT]              " + copy + "\n" + row +
                     "Let op: dit toont uitsluitend de wijzigingen tussen de AANGEBODEN, geverifieerde captures.\n"
                     "2 van de 2 captures zijn NIET geverifieerd (zie hierboven): over hun inhoud toont dit niets "
                     "aan.\n"
                     "De afwezigheid van een wijziging bewijst niet de afwezigheid van tussentijdse wijzigingen.\n",
                 ""}});
  }
}

// An exhibit whose own names make it a dossier too is a row of its own.
TEST(EvidenceKind, AnExhibitThatIsAlsoADossierIsARowOfItsOwn) {
  const std::string bundle = buildBundle({{"page.html", "<html>a</html>"}});
  const std::string exhibit = buildZip(Files{{"bundle.zip", bundle},
                                             {"timestamp.tsr", tokenFor(bundle)},
                                             {"dossier-index.json", "{}"}});
  ScratchDir dir;
  const std::string path = dir.write(
      "d.zip", buildZip(Files{{"dossier-index.json", indexFor("exhibit-1-a.zip", sha256HexOf(bundle))},
                              {"exhibit-1-a.zip", exhibit}}));
  expectRuns({{"verify_dossier",
               {"verify-dossier", path},
               1,
               "=== Bewijsdossier-verificatie ===\n"
               "exhibits  : 1 pakket(ten)  (0 geverifieerd)\n"
               "cover-PDF : ontbreekt\n"
               "index     : aanwezig (metadata, niet geankerd — alleen kruiscontrole)\n\n"
               "[FOUT]              exhibit-1-a.zip — dubbelzinnige zip: zowel een dossier (bestand "
               "\"dossier-index.json\") als een bewijspakket (bestand \"bundle.zip\")\n\n"
               "\nDOSSIER: NIET VOLLEDIG GEVERIFIEERD\n"
               "Let op: dit bevestigt alleen dat de exhibit-pakketten gemarkeerd GEVERIFIEERD authentiek zijn "
               "(tijdstempel/anker\n"
               "geldig voor díe bundel-bytes); 1 van de 1 exhibit-pakket(ten) is NIET geverifieerd (zie hierboven).\n"
               "Het bevestigt NIET dat de index die pakketten consistent beschrijft: 1 onleesbaar exhibit-pakket is "
               "niet met de index vergeleken (zie [FOUT] hierboven).\n"
               "Het bevestigt evenmin de cover-PDF, de notities, of de feitelijke juistheid van bron/tijd.\n"
               "De volgorde/selectie in het dossier is door de opsteller bepaald.\n",
               ""}});
}

// What stays as it was: a bare bundle that captured a bundle.zip is a
// bundle, a dossier without package members is a dossier, and batch knows a
// dossier by its index in whatever folder, as verify-dossier reads it.
TEST(EvidenceKind, OneMarkMakesOneKind) {
  ScratchDir dir;
  const std::string inner = buildBundle({{"a.txt", "a"}});
  const std::string bundle = dir.write("bundle.zip", buildBundle({{"files/bundle.zip", inner}}));
  RunResult verified = runMorra({"verify", bundle});
  EXPECT_EQ(verified.exitCode, 0);
  EXPECT_EQ(verified.err, "");

  const std::string dossier = dir.write("dossier.zip", buildZip(forgedDossier("stukken/dossier-index.json")));
  RunResult checked = runMorra({"verify-dossier", dossier});
  EXPECT_EQ(checked.exitCode, 1);
  EXPECT_EQ(checked.err, "");
  EXPECT_NE(checked.out.find("[NIET GEVERIFIEERD]  exhibit-1-bekendmaking.zip\n"), std::string::npos) << checked.out;

  RunResult batch = runMorra({"batch", dossier});
  EXPECT_EQ(batch.exitCode, 1);
  EXPECT_EQ(batch.out, "{\"path\":\"" + dossier +
                           "\",\"kind\":\"dossier\",\"pass\":false,\"error\":\"a dossier, not a bundle or package: "
                           "check it with verify-dossier\"}\n");
}

}  // namespace
}  // namespace morra::testing
