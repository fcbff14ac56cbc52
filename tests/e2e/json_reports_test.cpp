// End-to-end tests of the JSON form of verify-dossier and timeline: the exact
// document of a dossier and a timeline with passing and failing packages,
// each package's results the very members verify --json writes for it, and
// every document valid against the JSON Schema in doc/.
#include <gtest/gtest.h>

#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/ots_builder.hpp"
#include "support/pki.hpp"
#include "support/zip_writer.hpp"
#include "util/time.hpp"

namespace morra::testing {
namespace {

// The source URL that packageOf and bundleShaOf both default to. The expected documents repeat it
// as sourceUrl, so those places have to agree.
const std::string kUrl = "https://example.org/page";

// A timestamp response over the bytes of the bundle, signed with the test PKI's ECDSA authority
// and carrying the intermediate certificate. The time must be valid RFC 3339, because the parse
// result is dereferenced unchecked.
std::string tokenAt(const std::string& bundle, const std::string& time) {
  TokenOptions options;
  options.message = bundle;
  options.chainDER = {testPki().intermediate().certDER};
  // parseRFC3339 counts seconds from an earlier epoch than Unix, so the distance between the two
  // is subtracted. An offset is resolved on the way: 10:00:00+01:00 gives a token of 09:00:00Z,
  // which the timeline test expects as tokenTime.
  options.genTimeUnix = util::parseRFC3339(time)->seconds - util::kSecondsToUnixEpoch;
  return makeResponse(testPki().tsaEcdsa(), options);
}

// A package of the bundle, a passing token made at capturedAt (when
// withToken) and a pending proof.
std::string packageOf(const Files& files, const std::string& capturedAt, bool withToken = true,
                      const std::string& url = kUrl) {
  const std::string bundle = buildBundle(files, url, capturedAt);
  Files members = {{"bundle.zip", bundle}};
  // Without this member the package has only the pending proof, which proves no time. The tests
  // use that to get a notVerified verdict with the reason noProvenTime.
  if (withToken) members.push_back({"timestamp.tsr", tokenAt(bundle, capturedAt)});
  members.push_back({"bundle.zip.ots", ots::proofFor(bundle, ots::pending("https://calendar.example"))});
  return buildZip(members);
}

// The hash the reports should show for a package of packageOf. It builds the bundle a second time,
// so it relies on buildBundle giving the same bytes for the same arguments. Files, time and URL
// must be those given to packageOf.
std::string bundleShaOf(const Files& files, const std::string& capturedAt, const std::string& url = kUrl) {
  return sha256HexOf(buildBundle(files, url, capturedAt));
}

// The "manifest", "rfc3161" and "ots" members that verify --json writes for
// the package, as they stand inside its document.
std::string verifyMembers(const std::string& package) {
  ScratchDir dir;
  // The exit code is not checked here, since packages without a token come through as well. Only
  // the form of the document matters.
  RunResult r = runMorra({"verify", "--json", dir.write("p.zip", package)});
  // The search runs from the end, so that a "pass" member nested in one of the results cannot cut
  // the text short.
  const std::size_t end = r.out.rfind(",\"pass\":");
  EXPECT_TRUE(r.out.starts_with("{\"manifest\":") && end != std::string::npos) << r.out;
  // Drops the opening brace and everything from the last ",\"pass\":" on:
  // {"manifest":X,"pass":true} becomes "manifest":X. The caller supplies the comma before the
  // members and the brace after them.
  return r.out.substr(1, end - 1);
}

// Validates a document against the schema's definition for kind.
void expectValid(const std::string& kind, const std::string& document) {
  ScratchDir dir;
  const std::string path = dir.write("document.json", document);
  // The script gets the schema, the name of the definition and the document's path, in that order.
  // Exit code 0 means valid, and both output streams are shown on failure.
  RunResult r = runCommand({"python3", std::string(MORRA_SOURCE_DIR) + "/tests/shell/validate_json.py",
                            std::string(MORRA_SOURCE_DIR) + "/doc/morra-verify.schema.json", kind, path});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

// Each exhibit shows a different outcome. The first agrees with the index, the second differs from
// it in source, the third has no token, the fourth is no zip and has no index entry, and the fifth
// is in the index only.
TEST(JsonReports, Dossier) {
  const Files a = {{"page.html", "<p>a</p>"}};
  const Files b = {{"page.html", "<p>b</p>"}};
  const Files c = {{"page.html", "<p>c</p>"}};
  const std::string t = "2026-11-01T10:00:00Z";
  const std::string packageA = packageOf(a, t);
  const std::string packageB = packageOf(b, t);
  const std::string packageC = packageOf(c, t, false);
  const std::string shaA = bundleShaOf(a, t);
  const std::string shaB = bundleShaOf(b, t);
  const std::string shaC = bundleShaOf(c, t);
  // Writes one index entry as raw JSON. Nothing is escaped here, so a note with quotes or line
  // breaks must be passed already escaped. The capture time is the same t for each entry.
  auto entry = [&](int number, const std::string& package, const std::string& sha, const std::string& source,
                   const std::string& note) {
    return "{\"number\":" + std::to_string(number) + ",\"ref\":\"E" + std::to_string(number) + "\",\"source\":\"" +
           source + "\",\"capturedAt\":\"" + t + "\",\"bundleSha256\":\"" + sha + "\",\"note\":\"" + note +
           "\",\"package\":\"" + package + "\"}";
  };
  const std::string index =
      "{\"dossier\":{\"id\":\"D-1\",\"title\":\"Zaak <17> & co\",\"opgesteld\":\"2026-11-02\"},\"exhibits\":[" +
      entry(1, "exhibit-1-a.zip", shaA, kUrl, "zie \\\"bijlage\\\"\\nregel 2") + "," +
      entry(2, "exhibit-2-b.zip", shaB, kUrl + "/", "") + "," + entry(3, "exhibit-3-c.zip", shaC, kUrl, "") + "," +
      entry(5, "exhibit-5-weg.zip", "", kUrl, "") + "]}";
  ScratchDir dir;
  const std::string path = dir.write(
      "bewijsdossier.zip", buildZip(Files{{"dossier-index.json", index},
                                          {"exhibit-1-a.zip", packageA},
                                          {"exhibit-2-b.zip", packageB},
                                          {"exhibit-3-c.zip", packageC},
                                          {"exhibit-4-kapot.zip", "geen zip"},
                                          {"notities.txt", "n"}}));
  // Left open on purpose: each use adds the note and the closing brace of the "index" object.
  const std::string matching = "{\"bundleSha256Matches\":true,\"sourceMatches\":true,\"capturedAtMatches\":true,";
  // The exhibit count of 4 is of the packages in the zip, not of the index entries: exhibit 4
  // counts, exhibit 5 appears only under missingPackages. A differing source gives a reason but
  // leaves the verdict at verified. The unreadable exhibit 4 has no "index" member, and
  // exhibitNotInIndex stays false for it.
  const std::string expected =
      "{\"dossier\":{\"id\":\"D-1\",\"title\":\"Zaak \\u003c17\\u003e \\u0026 co\",\"description\":\"\","
      "\"drawnUp\":\"2026-11-02\"},\"indexPresent\":true,\"coverPresent\":false,\"exhibitCount\":4,"
      "\"verifiedCount\":2,\"exhibits\":["
      "{\"package\":\"exhibit-1-a.zip\",\"verdict\":\"verified\",\"sourceUrl\":\"" + kUrl +
      "\",\"capturedAt\":\"" + t + "\",\"bundleSha256\":\"" + shaA + "\",\"reasons\":[],\"index\":" + matching +
      "\"note\":\"zie \\\"bijlage\\\"\\nregel 2\"}," + verifyMembers(packageA) + "},"
      "{\"package\":\"exhibit-2-b.zip\",\"verdict\":\"verified\",\"sourceUrl\":\"" + kUrl +
      "\",\"capturedAt\":\"" + t + "\",\"bundleSha256\":\"" + shaB +
      "\",\"reasons\":[{\"code\":\"sourceDiffersFromIndex\"}],\"index\":{\"bundleSha256Matches\":true,"
      "\"sourceMatches\":false,\"capturedAtMatches\":true,\"note\":\"\"}," + verifyMembers(packageB) + "},"
      "{\"package\":\"exhibit-3-c.zip\",\"verdict\":\"notVerified\",\"sourceUrl\":\"" + kUrl +
      "\",\"capturedAt\":\"" + t + "\",\"bundleSha256\":\"" + shaC +
      "\",\"reasons\":[{\"code\":\"noProvenTime\",\"text\":\"geen bewezen tijd (geen geldig RFC-3161-token en geen "
      "door blokdata bevestigde bitcoin-attestatie)\"}],\"index\":" + matching + "\"note\":\"\"}," +
      verifyMembers(packageC) + "},"
      "{\"package\":\"exhibit-4-kapot.zip\",\"verdict\":\"error\",\"error\":\"zip geweigerd: zip: not a valid "
      "zip file\","
      "\"reasons\":[]}],"
      "\"indexChecks\":{\"bundleSha256Differs\":false,\"sourceDiffers\":true,\"capturedAtDiffers\":false,"
      "\"exhibitNotInIndex\":false,\"missingPackages\":[\"exhibit-5-weg.zip\"],\"duplicates\":false},"
      "\"unexpectedMembers\":[\"notities.txt\"],\"pass\":false}\n";
  RunResult r = runMorra({"verify-dossier", "--json", path});
  // A report that does not pass still goes to standard output in full, with exit code 1. Code 2 is
  // for runs that give no report, as in ErrorsStayText.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
  expectValid("dossier", r.out);

  // A passing dossier: exit 0, the same document form.
  const std::string passing = dir.write(
      "passing.zip", buildZip(Files{{"dossier-index.json", "{\"exhibits\":[" +
                                                               entry(1, "exhibit-1-a.zip", shaA, kUrl, "") + "]}"},
                                    {"exhibit-1-a.zip", packageA},
                                    {"bewijsdossier.pdf", "%PDF"}}));
  RunResult ok = runMorra({"verify-dossier", "--json", passing});
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_EQ(ok.err, "");
  // An index without a "dossier" object gives four empty strings rather than leaving the members
  // out. The PDF sets coverPresent and is not listed among the unexpected members.
  EXPECT_EQ(ok.out,
            "{\"dossier\":{\"id\":\"\",\"title\":\"\",\"description\":\"\",\"drawnUp\":\"\"},\"indexPresent\":true,"
            "\"coverPresent\":true,\"exhibitCount\":1,\"verifiedCount\":1,\"exhibits\":["
            "{\"package\":\"exhibit-1-a.zip\",\"verdict\":\"verified\",\"sourceUrl\":\"" + kUrl +
                "\",\"capturedAt\":\"" + t + "\",\"bundleSha256\":\"" + shaA + "\",\"reasons\":[],\"index\":" +
                matching + "\"note\":\"\"}," + verifyMembers(packageA) +
                "}],\"indexChecks\":{\"bundleSha256Differs\":false,\"sourceDiffers\":false,"
                "\"capturedAtDiffers\":false,\"exhibitNotInIndex\":false,\"missingPackages\":[],"
                "\"duplicates\":false},\"unexpectedMembers\":[],\"pass\":true}\n");
  expectValid("dossier", ok.out);
}

// The captures are one hour apart in claimed time, with one file that is no zip beside them.
// Together they cover the order, the text change, the time offset and a capture without proven
// time.
TEST(JsonReports, Timeline) {
  const Files a = {{"text.txt", "Welkom\nOpen: 9-17\n"}};
  const Files c = {{"text.txt", "Welkom\nOpen: 9-18 <zo>\n\"nieuw\"\n"}};
  const Files n = {{"text.txt", "Welkom\n"}};
  const std::string ta = "2026-11-01T08:00:00Z";
  // An offset other than Z: capturedAt must repeat this text as it stands, while the computed
  // times read 09:00:00Z.
  const std::string tc = "2026-11-01T10:00:00+01:00";
  const std::string tn = "2026-11-01T11:00:00Z";
  const std::string packageA = packageOf(a, ta);
  const std::string packageC = packageOf(c, tc);
  const std::string packageN = packageOf(n, tn, false);
  ScratchDir dir;
  const std::string pathA = dir.write("a.zip", packageA);
  const std::string pathC = dir.write("c.zip", packageC);
  const std::string pathN = dir.write("n.zip", packageN);
  const std::string pathBad = dir.write("kapot.zip", "geen zip");
  // The unreadable file comes first, then the captures by claimed time. From a to c the line
  // "Welkom" is common, so one line is removed and two are added. The change is null for a, which
  // has no earlier capture, and also for n, which is not verified although its text differs.
  const std::string expected =
      "{\"order\":\"claimedTime\",\"mixedSources\":false,\"captures\":["
      "{\"path\":\"" + pathBad + "\",\"verdict\":\"error\",\"error\":\"zip geweigerd: zip: not a valid zip file\"},"
      "{\"path\":\"" + pathA + "\",\"verdict\":\"verified\",\"capturedAt\":\"" + ta + "\",\"claimedTime\":\"" + ta +
      "\",\"sourceUrl\":\"" + kUrl + "\",\"bundleSha256\":\"" + bundleShaOf(a, ta) + "\",\"tokenTime\":\"" + ta +
      "\",\"provenTime\":\"" + ta + "\",\"claimedAfterTokenTime\":false,\"claimedAfterProvenEarlier\":[],"
      "\"reasons\":[],\"change\":null," + verifyMembers(packageA) + "},"
      // The offset is applied in the times the program computes.
      "{\"path\":\"" + pathC + "\",\"verdict\":\"verified\",\"capturedAt\":\"" + tc +
      "\",\"claimedTime\":\"2026-11-01T09:00:00Z\",\"sourceUrl\":\"" + kUrl + "\",\"bundleSha256\":\"" +
      bundleShaOf(c, tc) + "\",\"tokenTime\":\"2026-11-01T09:00:00Z\",\"provenTime\":\"2026-11-01T09:00:00Z\","
      "\"claimedAfterTokenTime\":false,\"claimedAfterProvenEarlier\":[],\"reasons\":[],"
      "\"change\":{\"method\":\"lcs\",\"added\":2,\"removed\":1,\"lines\":["
      "{\"kind\":\"removed\",\"text\":\"Open: 9-17\"},{\"kind\":\"added\",\"text\":\"Open: 9-18 \\u003czo\\u003e\"},"
      "{\"kind\":\"added\",\"text\":\"\\\"nieuw\\\"\"}]}," + verifyMembers(packageC) + "},"
      "{\"path\":\"" + pathN + "\",\"verdict\":\"notVerified\",\"capturedAt\":\"" + tn + "\",\"claimedTime\":\"" + tn +
      "\",\"sourceUrl\":\"" + kUrl + "\",\"bundleSha256\":\"" + bundleShaOf(n, tn) +
      "\",\"tokenTime\":null,\"provenTime\":null,\"claimedAfterTokenTime\":false,\"claimedAfterProvenEarlier\":[],"
      "\"reasons\":[{\"code\":\"noProvenTime\",\"text\":\"geen bewezen tijd (geen geldig RFC-3161-token en geen "
      "door blokdata bevestigde bitcoin-attestatie)\"}],\"change\":null," + verifyMembers(packageN) + "}],"
      "\"captureCount\":4,\"verifiedCount\":2,\"pass\":false}\n";
  // The paths are given out of order, so the expected document can only come from sorting by
  // claimed time.
  RunResult r = runMorra({"timeline", "--json", pathN, pathC, pathBad, pathA});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
  expectValid("timeline", r.out);

  // Two verified captures of different pages, accepted: the mixed state.
  const std::string pathOther = dir.write("other.zip", packageOf(n, tn, true, "https://example.org/andere"));
  // Without --allow-mixed-source, two different source URLs are refused with exit code 2, as the
  // case timeline_mixed shows.
  RunResult mixed = runMorra({"timeline", "--json", "--allow-mixed-source", pathA, pathOther});
  EXPECT_EQ(mixed.exitCode, 0);
  EXPECT_EQ(mixed.err, "");
  // Only the start and the end are compared here. The captures between them are checked by the
  // schema alone.
  EXPECT_TRUE(mixed.out.starts_with("{\"order\":\"claimedTime\",\"mixedSources\":true,\"captures\":[")) << mixed.out;
  EXPECT_TRUE(mixed.out.ends_with("\"captureCount\":2,\"verifiedCount\":2,\"pass\":true}\n")) << mixed.out;
  expectValid("timeline", mixed.out);
}

// Usage errors and refusals stay text on standard error, with nothing on
// standard output.
TEST(JsonReports, ErrorsStayText) {
  ScratchDir dir;
  const std::string pathA = dir.write("a.zip", packageOf({{"text.txt", "a\n"}}, "2026-11-01T08:00:00Z"));
  // The other source URL makes this pair a mixed one, which the case timeline_mixed needs.
  const std::string pathB =
      dir.write("b.zip", packageOf({{"text.txt", "b\n"}}, "2026-11-01T09:00:00Z", true, "https://example.org/b"));
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string errStart;
  };
  // The path ending in ".none" is never written, so that case fails on opening the file. The bad
  // flag value comes with the same mixed pair as the case before it, yet the flag error is the one
  // reported: flags are parsed before the sources are compared.
  const Case cases[] = {
      {"dossier_no_path", {"verify-dossier", "--json"}, "usage: morra-verify verify-dossier [--json] "},
      {"dossier_not_a_zip", {"verify-dossier", "--json", pathA + ".none"}, "error: open "},
      {"timeline_one_path", {"timeline", "--json", pathA},
       "timeline: geef minstens 2 bewijspakketten van dezelfde monitor\n"},
      {"timeline_twice", {"timeline", "--json", pathA, pathA}, "timeline: hetzelfde bewijspakket"},
      {"timeline_mixed", {"timeline", "--json", pathA, pathB}, "timeline: de captures hebben VERSCHILLENDE bron-URLs"},
      {"timeline_bad_flag", {"timeline", "--json=misschien", pathA, pathB},
       "invalid boolean value \"misschien\" for -json: parse error\nusage: morra-verify timeline [--json] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult r = runMorra(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    // Only the start is compared, because the rest of the message, such as the remaining usage
    // text, is not what these cases are about.
    EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
  }
}

}  // namespace
}  // namespace morra::testing
