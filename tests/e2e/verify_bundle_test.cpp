// End-to-end: `verify` on bare bundles, human report and JSON document.
#include <gtest/gtest.h>

#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/zip_writer.hpp"

namespace morra::testing {
namespace {

// Seventeen bytes long, which is the size the hand-written manifest in the failing-report test
// declares for it.
const std::string kPage = "<html>page</html>";
// Computed rather than pasted in, so changing kPage can't leave the expected reports with a stale
// digest.
const std::string kPageSha = sha256HexOf(kPage);

TEST(VerifyBundle, PassingReportWithProvenance) {
  ScratchDir dir;
  const std::string response =
      "{\"userAgent\":\"Mozilla/5.0\",\"tlsCertificate\":{\"subject\":\"CN=example.org\",\"issuer\":\"CN=CA\","
      "\"fingerprintSha256\":\"ab12\",\"chainValidatedAtCapture\":true}}";
  // The empty artifact pins the well-known SHA-256 of no bytes, e3b0c442…, and its 29-character
  // name overflows the 18-column name field: it is printed whole, followed by one space, and its
  // row alone loses the alignment.
  std::string path = dir.write("b.zip", buildBundle({{"page.html", kPage}, {"a-very-long-artifact-name.bin", ""},
                                                     {"response.json", response}}));
  RunResult r = runMorra({"verify", path});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  // Compared as one string, so spacing, line order and the 16-digit digest prefix are all pinned.
  // The user-agent and tls-cert lines come from response.json, which is also counted as an
  // ordinary artifact.
  EXPECT_EQ(r.out,
            "source:     https://example.org/page\n"
            "captured:   2026-11-01T10:00:00Z\n"
            "user-agent: Mozilla/5.0\n"
            "tls-cert:   CN=example.org (issuer CN=CA)\n"
            "  fp-sha256 ab12  chain@capture=true\n"
            "artifacts:  3\n"
            "\n"
            "  [OK  ] page.html          " + kPageSha.substr(0, 16) + "…\n"
            "  [OK  ] a-very-long-artifact-name.bin e3b0c44298fc1c14…\n"
            "  [OK  ] response.json      " + sha256HexOf(response).substr(0, 16) + "…\n"
            "\n"
            "result:     PASS  (3 pass, 0 fail, 0 extra, 0 missing)\n");
}

TEST(VerifyBundle, FailingReportListsEveryFault) {
  ScratchDir dir;
  // Written by hand because manifestFor only states true digests. Here gone.png is listed but
  // never zipped, and text.txt is listed with the digest of kPage while the zip holds other bytes.
  std::string manifest = "{\"schema\":\"quillharbor.morra/manifest@v1\",\"sourceUrl\":\"u\",\"capturedAt\":\"c\","
                         "\"artifacts\":[{\"name\":\"page.html\",\"sha256\":\"" + kPageSha +
                         "\",\"size\":17},{\"name\":\"gone.png\",\"sha256\":\"00\",\"size\":1},"
                         "{\"name\":\"text.txt\",\"sha256\":\"" + kPageSha + "\",\"size\":17}]}";
  // zz.bin is stored before response.json, yet the report lists response.json first, so extras are
  // shown sorted and not in archive order.
  std::string path = dir.write("b.zip", buildZip(Files{{"manifest.json", manifest},
                                                       {"page.html", kPage},
                                                       {"text.txt", "changed"},
                                                       {"zz.bin", "x"},
                                                       {"response.json", "{\"userAgent\":\"UA\"}"}}));
  RunResult r = runMorra({"verify", path});
  // Exit code 1 means the bundle was read and a check failed; 2 is kept for input that can't be
  // opened or parsed.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");
  // gone.png appears twice, once in its manifest position and once in the missing list, and is
  // counted under both fail and missing: 1 pass, 2 fail, 2 extra, 1 missing for three artifacts.
  // The unlisted response.json yields no user-agent line, since provenance is only taken from a
  // file the manifest vouches for.
  EXPECT_EQ(r.out,
            "source:     u\n"
            "captured:   c\n"
            "artifacts:  3\n"
            "\n"
            "  [OK  ] page.html          " + kPageSha.substr(0, 16) + "…\n"
            "  [FAIL] gone.png             (missing from zip)\n"
            "  [FAIL] text.txt           " + sha256HexOf("changed").substr(0, 16) + "…  (hash mismatch)\n"
            "  [FAIL] gone.png           (missing from zip)\n"
            "  [FAIL] response.json      (extra file not in manifest)\n"
            "  [FAIL] zz.bin             (extra file not in manifest)\n"
            "\n"
            "result:     FAIL  (1 pass, 2 fail, 2 extra, 1 missing)\n");
}

TEST(VerifyBundle, JsonDocumentOfAnEmptyManifest) {
  ScratchDir dir;
  std::string path = dir.write(
      "b.zip", buildZip(Files{{"manifest.json", "{\"schema\":\"quillharbor.morra/manifest@v1\",\"sourceUrl\":"
                                                "\"https://e.org/?a=1&b=<2>\",\"capturedAt\":\"c\",\"artifacts\":[]}"}}));
  RunResult r = runMorra({"verify", "--json", path});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  // An artifacts array that is present but empty stays [], while the result lists that received no
  // entry are written as null.
  EXPECT_EQ(r.out,
            "{\"manifest\":{\"Manifest\":{\"schema\":\"quillharbor.morra/manifest@v1\",\"sourceUrl\":"
            "\"https://e.org/?a=1\\u0026b=\\u003c2\\u003e\",\"capturedAt\":\"c\",\"artifacts\":[]},\"Artifacts\":null,"
            "\"ExtraFiles\":null,\"MissingFiles\":null,\"Provenance\":null,\"Pass\":true},\"pass\":true}\n");

  // Only the schema is given here, so the absent strings read as empty and the absent artifacts
  // list counts as zero entries.
  std::string human = dir.write("h.zip", buildZip(Files{{"manifest.json", "{\"schema\":\"quillharbor.morra/manifest@v1\"}"}}));
  RunResult h = runMorra({"verify", human});
  EXPECT_EQ(h.exitCode, 0);
  // The blank lines before and after the artifact rows both remain when there are no rows, hence
  // three newlines in a row.
  EXPECT_EQ(h.out, "source:     \ncaptured:   \nartifacts:  0\n\n\nresult:     PASS  (0 pass, 0 fail, 0 extra, 0 missing)\n");
  RunResult hj = runMorra({"verify", "-json", human});
  // An absent artifacts key comes back as null, unlike the [] above, so the two inputs stay
  // distinguishable. This run also shows that -json with one dash is accepted.
  EXPECT_NE(hj.out.find("\"artifacts\":null},\"Artifacts\":null"), std::string::npos) << hj.out;
}

TEST(VerifyBundle, JsonOfAFailingCheckAndProvenanceWithoutCertificate) {
  ScratchDir dir;
  // Provenance without a certificate is still reported, with tlsCertificate as an explicit null,
  // and doesn't make the bundle fail.
  std::string path = dir.write("b.zip", buildBundle({{"response.json", "{\"userAgent\":\"UA\"}"}}));
  RunResult r = runMorra({"verify", "--json", path});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find(",\"Provenance\":{\"userAgent\":\"UA\",\"tlsCertificate\":null},\"Pass\":true},\"pass\":true}\n"),
            std::string::npos)
      << r.out;

  // The manifest describes "x" and the zip holds "y". Both are one byte long, so the sizes agree
  // and only the digest can cause the failure.
  std::string failing = dir.write("f.zip", buildZip(Files{{"manifest.json", manifestFor({{"p", "x"}})}, {"p", "y"}}));
  RunResult f = runMorra({"verify", "--json", failing});
  EXPECT_EQ(f.exitCode, 1);
  EXPECT_NE(f.out.find("\"ExpectedSize\":1,\"ActualSize\":1,\"Pass\":false,\"Reason\":\"hash mismatch\"}],"
                       "\"ExtraFiles\":null,\"MissingFiles\":null,\"Provenance\":null,\"Pass\":false},\"pass\":false}\n"),
            std::string::npos)
      << f.out;
}

TEST(VerifyBundle, InputsThatCannotBeOpenedOrParsed) {
  ScratchDir dir;
  struct Case {
    std::string file;  // contents; "" with name "missing" means no file
    std::string wantErr;
  };
  const std::string empty = dir.write("empty.zip", "");
  const std::string text = dir.write("text.zip", "hello");
  // Forty bytes end inside the name of the first member (a 30-byte local header plus 13 for
  // manifest.json), so the directory at the end of the zip is gone.
  const std::string truncated = dir.write("trunc.zip", buildBundle({{"p", kPage}}).substr(0, 40));
  const std::string noManifest = dir.write("nomanifest.zip", buildZip(Files{{"page.html", kPage}}));
  const std::string badJson = dir.write("badjson.zip", buildZip(Files{{"manifest.json", "{\"schema\":"}}));
  // The JSON text holds the escape \n, so the parsed schema contains a real newline; the error
  // must show it escaped and stay on one line.
  const std::string schema =
      dir.write("schema.zip", buildZip(Files{{"manifest.json", "{\"schema\":\"quillharbor.morra/manifest@v2\\n\"}"}}));
  // Never written, so opening it fails in the operating system and not in the zip reader.
  const std::string missing = (dir.path() / "missing.zip").string();
  const std::pair<std::string, std::string> cases[] = {
      {empty, "error: open zip: zip: not a valid zip file\n"},
      {text, "error: open zip: zip: not a valid zip file\n"},
      {truncated, "error: open zip: zip: not a valid zip file\n"},
      {noManifest, "error: manifest.json missing from bundle\n"},
      {schema, "error: unexpected manifest schema \"quillharbor.morra/manifest@v2\\n\" (want "
               "\"quillharbor.morra/manifest@v1\")\n"},
      {missing, "error: open zip: open " + missing + ": no such file or directory\n"},
  };
  for (const auto& [path, wantErr] : cases) {
    SCOPED_TRACE(path);
    // Run with --json to show that errors still go to standard error as plain text, leaving
    // standard output empty.
    RunResult r = runMorra({"verify", "--json", path});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, wantErr);
  }
  // Kept out of the table because only the start of the message is pinned; the parser's own
  // wording follows it.
  RunResult r = runMorra({"verify", badJson});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("error: parse manifest.json: ")) << r.err;
}

// A hostile bundle cannot rewrite the report: every value taken from the
// bundle is shown with its control characters escaped.
TEST(VerifyBundle, HostileValuesStayOnTheirLines) {
  ScratchDir dir;
  // ESC[1A moves the cursor up, ESC[2K erases the line and the carriage return goes back to its
  // start: printed raw, they would replace the true source line with the fake one.
  const std::string hostileUrl = "https://bank.example/\x1b[1A\x1b[2K\rsource:     https://fake.example\n";
  // Holds U+202E, which reverses text direction, and the control character U+0085. The literal is
  // split because the digits of "10" would otherwise be read as part of the \xae escape.
  const std::string hostileTime = "2026\xe2\x80\xae" "10-01\xc2\x85";
  const std::string hostileName = "a\rb\x1b[31m.txt";
  std::string manifest = manifestFor({{hostileName, "x"}}, hostileUrl, hostileTime);
  std::string path = dir.write("b.zip", buildZip(Files{{"manifest.json", manifest}, {hostileName, "x"},
                                                       {"extra\nline\xff", ""}}));
  RunResult r = runMorra({"verify", path});
  // The failure comes from the extra file alone; control characters in names and fields don't fail
  // a bundle.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // Padding is worked out after escaping: the artifact name takes 16 columns once escaped, so 2
  // spaces fill the 18-column field and one more separates it from the digest.
  EXPECT_EQ(r.out,
            "source:     https://bank.example/\\x1b[1A\\x1b[2K\\rsource:     https://fake.example\\n\n"
            "captured:   2026\\u202e10-01\\u0085\n"
            "artifacts:  1\n"
            "\n"
            "  [OK  ] a\\rb\\x1b[31m.txt   " + sha256HexOf("x").substr(0, 16) + "…\n"
            "  [FAIL] extra\\nline\\xff    (extra file not in manifest)\n"
            "\n"
            "result:     FAIL  (1 pass, 0 fail, 1 extra, 0 missing)\n");
}

TEST(VerifyBundle, NamesFlaggedUtf8ThatAreNotPrintableUtf8) {
  ScratchDir dir;
  std::vector<ZipEntry> members(2);
  members[0].name = "manifest.json";
  members[0].data = manifestFor({{"\xc3\xa9\x1b[2K.txt", "x"}});
  members[1].name = "\xc3\xa9\x1b[2K.txt";
  members[1].data = "x";
  // Marks the name as UTF-8 in the zip, which says nothing about whether it is fit to print.
  members[1].utf8Flag = true;
  RunResult r = runMorra({"verify", dir.write("b.zip", buildZip(members))});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The é is kept and only ESC is escaped. The seven spaces show that width is counted in
  // characters: the shown name has 12 characters but 13 bytes, and 18 - 12 + 1 = 7.
  EXPECT_NE(r.out.find("  [OK  ] \xc3\xa9\\x1b[2K.txt       "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace morra::testing
