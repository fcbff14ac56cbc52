// End-to-end: `verify` on evidence packages.
#include <gtest/gtest.h>

#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/zip_writer.hpp"

namespace morra::testing {
namespace {

// The one bundle shared by these tests, so a bare run and a package run verify identical bytes.
const std::string kBundle = buildBundle({{"page.html", "<html>page</html>"}});

TEST(VerifyPackage, SameReportAsTheBareBundleThenTheNotice) {
  ScratchDir dir;
  std::string bare = dir.write("bundle.zip", kBundle);
  // Two loose files, one of them in a folder, and a directory entry. Only the files may be named
  // in the notice, in archive order and without their folder.
  std::vector<ZipEntry> members(4);
  members[0].name = "bundle.zip";
  members[0].data = kBundle;
  members[1].name = "notes/readme.txt";
  members[2] = directoryEntry("extra/");
  members[3].name = "cover.pdf";
  std::string package = dir.write("pkg.zip", buildZip(members));

  RunResult bareRun = runMorra({"verify", "--tsr", "/nonexistent", "--ots", "/nonexistent", bare});
  EXPECT_EQ(bareRun.exitCode, 2);  // the bare bundle needs the named sidecars

  // The bare run supplies the expected text, so this test doesn't repeat the report format and
  // only pins what a package adds.
  RunResult b = runMorra({"verify", bare});
  RunResult p = runMorra({"verify", package});
  EXPECT_EQ(p.exitCode, 0);
  EXPECT_EQ(p.err, "");
  // The notice follows the complete report. Files outside bundle.zip leave the exit code at 0,
  // because they are uncovered and not failed.
  EXPECT_EQ(p.out, b.out +
                       "\nlet op:     readme.txt, cover.pdf valt/vallen BUITEN de cryptografische verificatie.\n"
                       "            Ontleen feiten (URL, tijdstip, hashes) uitsluitend aan de uitvoer hierboven.\n");

  // A sidecar the package lacks is taken from the command line.
  RunResult named = runMorra({"verify", "--tsr", "/nonexistent", "--ots", "/nonexistent", package});
  EXPECT_EQ(named.exitCode, 2);
  EXPECT_EQ(named.out, "");
  // Both named sidecars are absent, but the run stops at the first: the tsr is read before the
  // ots.
  EXPECT_EQ(named.err, "error: read tsr: open /nonexistent: no such file or directory\n");

  RunResult j = runMorra({"verify", "--json", package});
  EXPECT_EQ(j.exitCode, 0);
  RunResult bj = runMorra({"verify", "--json", bare});
  std::string withUncovered = bj.out;
  // The text ends in ,"pass":true} after the closed inner object, so searching from the end finds
  // the outer, lower-case key and puts uncoveredFiles just before it.
  withUncovered.insert(withUncovered.rfind(",\"pass\":"), ",\"uncoveredFiles\":[\"readme.txt\",\"cover.pdf\"]");
  EXPECT_EQ(j.out, withUncovered);
}

TEST(VerifyPackage, BundleMemberFailingItsCrcMakesNoPackage) {
  ScratchDir dir;
  std::vector<ZipEntry> members(1);
  members[0].name = "bundle.zip";
  members[0].data = kBundle;
  members[0].corruptCrc = true;
  RunResult r = runMorra({"verify", dir.write("pkg.zip", buildZip(members))});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  // With an unreadable bundle.zip the outer zip is handled as a bare bundle, and as such it lacks
  // a manifest.json.
  EXPECT_EQ(r.err, "error: manifest.json missing from bundle\n");
}

// A stored member whose bytes fail their CRC-32 is read as a deflated one
// is: the package's bundle.zip makes no package, a bundle's artifact fails.
TEST(VerifyPackage, StoredAndDeflatedMembersFailTheirCrcAlike) {
  ScratchDir dir;
  const std::string html = "<html>page</html>";
  // Each case builds the same archive stored or deflated, so the two runs differ in nothing but
  // the compression of the damaged member.
  struct Case {
    const char* label;
    std::string (*zip)(bool deflate, const std::string& html);
    int exitCode;
    std::string out;  // a line of standard output
    std::string err;
  };
  const Case cases[] = {
      {"bundle_in_package",
       [](bool deflate, const std::string&) {
         // Here the damage hits the member that makes the zip a package, so the run ends before
         // any report, with exit code 2.
         return buildZip(
             std::vector<ZipEntry>{{.name = "bundle.zip", .data = kBundle, .deflate = deflate, .corruptCrc = true}});
       },
       2, "", "error: manifest.json missing from bundle\n"},
      {"artifact_in_bundle",
       [](bool deflate, const std::string& page) {
         // The manifest states the true digest of the page and only the CRC is wrong, so the
         // failure comes from reading the member and not from its hash.
         const std::string bundle = buildZip(std::vector<ZipEntry>{
             {.name = "manifest.json", .data = manifestFor({{"page.html", page}})},
             {.name = "page.html", .data = page, .deflate = deflate, .corruptCrc = true}});
         // The inner bundle is packed undamaged, so the package itself is recognised and the fault
         // surfaces as one failed artifact, with exit code 1.
         return buildZip(Files{{"bundle.zip", bundle}});
       },
       1, "  [FAIL] page.html            (read failed: zip: CRC error)\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult stored = runMorra({"verify", dir.write("stored.zip", c.zip(false, html))});
    RunResult deflated = runMorra({"verify", dir.write("deflated.zip", c.zip(true, html))});
    EXPECT_EQ(stored.exitCode, c.exitCode);
    EXPECT_EQ(stored.err, c.err);
    EXPECT_NE(stored.out.find(c.out), std::string::npos) << stored.out;
    // Comparing the full outputs catches any difference between the two read paths that the
    // fragment check above would let through.
    EXPECT_EQ(stored.out, deflated.out);
    EXPECT_EQ(stored.err, deflated.err);
    EXPECT_EQ(stored.exitCode, deflated.exitCode);
  }
}

TEST(VerifyPackage, BundleThatIsNoZip) {
  ScratchDir dir;
  RunResult r = runMorra({"verify", dir.write("pkg.zip", buildZip(Files{{"bundle.zip", "junk"}}))});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  // An intact bundle.zip with unusable contents still makes a package, so the error comes from
  // opening the inner zip; compare the missing manifest.json reported when the member fails its
  // CRC.
  EXPECT_EQ(r.err, "error: open zip: zip: not a valid zip file\n");
}

// A bundle that captured a file named bundle.zip is still a bundle: the
// member manifest.json marks it.
TEST(VerifyPackage, BundleWithACapturedBundleZipIsABareBundle) {
  ScratchDir dir;
  // The captured file sits in a folder and is listed in the manifest, so it has to be hashed as an
  // artifact like page.html.
  const std::string captured = buildBundle({{"files/bundle.zip", kBundle}, {"page.html", "<p>x</p>"}});
  RunResult r = runMorra({"verify", dir.write("captured.zip", captured)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("[OK  ] files/bundle.zip"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("result:     PASS  (2 pass, 0 fail, 0 extra, 0 missing)"), std::string::npos) << r.out;
  // The notice belongs to packages, so its absence proves the zip was taken as a bare bundle.
  EXPECT_EQ(r.out.find("let op:"), std::string::npos) << r.out;
}

TEST(VerifyPackage, HostileUncoveredNamesAreEscaped) {
  ScratchDir dir;
  // The folder x/ is dropped and the rest of the name is escaped before it enters the notice,
  // which would otherwise let it erase the line it stands on.
  std::string package =
      dir.write("pkg.zip", buildZip(Files{{"bundle.zip", kBundle}, {"x/\x1b[2Kevil\r.txt", ""}}));
  RunResult r = runMorra({"verify", package});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("\nlet op:     \\x1b[2Kevil\\r.txt valt/vallen BUITEN"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace morra::testing
