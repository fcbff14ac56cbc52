// End-to-end: --trusted-lists, --lotl-signer and --require-qualified on
// verify, verify-dossier, timeline and batch. Without --trusted-lists no
// report changes; with it the qualified line (and the JSON object) is the
// only difference.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/pki.hpp"
#include "support/zip_writer.hpp"

namespace morra::testing {
namespace {

namespace fs = std::filesystem;

// Builds most expected outputs by running a command without lists and editing that output, then
// compares the result with the run that has them, so changes elsewhere in a report need no edits
// here. The tests share one fixture, built on first use, with a bundle, its token, a package of
// both and an empty lists folder. That empty folder gives the answer that the authority is on no
// list, so no lists have to be signed. Tests must leave the fixture's files as they are, since
// others read them too.
struct Fixture {
  ScratchDir dir;
  std::string bundle, package, emptyLists, realLists;

  // The token is made over the bytes of the bundle, and those same bytes go into bundle.zip and
  // package.zip; other bytes in either would break the match.
  Fixture() {
    const auto pki = testPki();
    const std::string bytes = buildBundle({{"page.html", "<html>qualified?</html>"}});
    bundle = dir.write("bundle.zip", bytes);
    TokenOptions options;
    options.message = bytes;
    options.chainDER = {pki.intermediate().certDER};
    options.genTimeUnix = 1797244800;  // 2026-12-14T10:40:00Z
    const std::string response = makeResponse(pki.tsaEcdsa(), options);
    dir.write("good.tsr", response);
    // A response with no token to judge: verify is expected to answer that the chain did not
    // verify, not that the authority is unlisted.
    dir.write("rejection.tsr", makeRejection());
    dir.write("freetsa-ecdsa.tsr", readTestFile(testData("tsa/freetsa-ecdsa-20260811-token.tsr")));
    dir.write("freetsa-rsa.tsr", readTestFile(testData("tsa/freetsa-rsa-20240924-resp.tsr")));
    dir.write("root.pem", pki.root().certPEM());
    dir.write("not-a-cert.pem", "no certificate here\n");
    package = dir.write("package.zip", buildZip(std::vector<std::pair<std::string, std::string>>{
                                           {"bundle.zip", bytes}, {"timestamp.tsr", response}}));
    emptyLists = (dir.path() / "lists").string();
    fs::create_directory(emptyLists);
    realLists = testData("trusted-lists");
  }
  std::string path(const std::string& name) const { return (dir.path() / name).string(); }
};

// The static local is built by the first caller and lives until the program ends, so the returned
// reference stays valid for the tests.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// text with line inserted after the first line that starts with after.
std::string withLineAfter(std::string text, const std::string& after, const std::string& line) {
  // The leading newline ties the match to the start of a line, so the very first line of text
  // cannot match.
  std::size_t at = text.find("\n" + after);
  EXPECT_NE(at, std::string::npos) << after;
  // EXPECT_NE does not leave the function. Without this return npos + 1 would wrap to 0 and the
  // line would land after the first line of text.
  if (at == std::string::npos) return text;
  // at is the newline before the match, so the search for the line's end starts one further. With
  // the lines "a", "pinned: x" and "b", at goes from 1 to 11 and the insertion is at 12.
  at = text.find('\n', at + 1);
  return text.insert(at + 1, line);
}

// Takes a by value, so the caller's list stays as it is and calls can nest: the inner one gives
// verify plus the options, the outer one adds the input last.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Qualified, UsageErrors) {
  const Fixture& f = fixture();
  struct Command {
    const char* name;
    std::vector<std::string> inputs;
  };
  const Command commands[] = {
      {"verify", {f.package}},
      {"verify-dossier", {MORRA_SOURCE_DIR "/examples/sample-dossier.zip"}},
      {"timeline", {MORRA_SOURCE_DIR "/examples/capture-1.zip", MORRA_SOURCE_DIR "/examples/capture-2.zip"}},
      {"batch", {f.package}},
  };
  for (const Command& command : commands) {
    SCOPED_TRACE(command.name);
    const std::string usage = runMorra({command.name, "-h"}).err;
    ASSERT_NE(usage.find("[--trusted-lists <dir>"), std::string::npos) << usage;
    const std::string c = command.name;
    // Mistakes in the flags print the usage, errors in the signer file do not. lists_without_value
    // leaves the inputs out, since the next argument would be taken as the flag's value. The
    // signer file cases name an existing folder, so the file is the one thing wrong.
    expectRuns({
        {"require_without_lists", joined({c, "--require-qualified"}, command.inputs), 2, "",
         "flag -require-qualified needs -trusted-lists\n" + usage},
        {"signer_without_lists", joined({c, "--lotl-signer", f.path("root.pem")}, command.inputs), 2, "",
         "flag -lotl-signer needs -trusted-lists\n" + usage},
        {"lists_without_value", {c, "--trusted-lists"}, 2, "", "flag needs an argument: -trusted-lists\n" + usage},
        {"signer_missing",
         joined({c, "--trusted-lists", f.emptyLists, "--lotl-signer", f.path("missing.pem")}, command.inputs), 2, "",
         "error: lotl-signer " + f.path("missing.pem") + ": open " + f.path("missing.pem") + ": no such file or directory\n"},
        {"signer_no_certificate",
         joined({c, "--trusted-lists", f.emptyLists, "--lotl-signer", f.path("not-a-cert.pem")}, command.inputs), 2, "",
         "error: lotl-signer " + f.path("not-a-cert.pem") + ": no certificate (PEM or DER)\n"},
    });
  }
}

// verify's text and JSON with lists: the run without them plus the line or
// the object, and the exit code of the run without them unless the
// qualification is required.
TEST(Qualified, VerifyAddsOnlyTheLine) {
  const Fixture& f = fixture();
  struct Case {
    const char* label;
    std::vector<std::string> args;  // before the lists and the input
    std::string lists;
    std::string input;
    std::string answer;  // after "qualified: "
    std::string json;    // the qualified object
  };
  const std::string notListed = "no — not on any list given";
  // Ends in a comma because it is inserted directly before the Pass member.
  const std::string notListedJson = R"("qualified":{"answer":"no","reason":"not on any list given"},)";
  const std::string chainJson = R"("qualified":{"answer":"no","reason":"the token's chain did not verify"},)";
  const Case cases[] = {
      {"package_empty_folder", {}, f.emptyLists, f.package, notListed, notListedJson},
      {"bare_bundle_token", {"--tsr", f.path("good.tsr")}, f.emptyLists, f.bundle, notListed, notListedJson},
      {"anchor_reached", {"--tsr", f.path("good.tsr"), "--tsa-root", f.path("root.pem")}, f.emptyLists, f.bundle,
       notListed, notListedJson},
      // Another bundle's token: the imprint fails, the finding about the
      // authority stands.
      {"freetsa_ecdsa_real_lists", {"--tsr", f.path("freetsa-ecdsa.tsr")}, f.realLists, f.bundle, notListed,
       notListedJson},
      {"freetsa_rsa_real_lists", {"--tsr", f.path("freetsa-rsa.tsr")}, f.realLists, f.bundle, notListed, notListedJson},
      {"unreadable_token", {"--tsr", f.path("rejection.tsr")}, f.emptyLists, f.bundle,
       "no — the token's chain did not verify", chainJson},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const RunResult plain = runMorra(joined(joined({"verify"}, c.args), {c.input}));
    const RunResult listed = runMorra(joined(joined({"verify"}, c.args), {"--trusted-lists", c.lists, c.input}));
    // Compared with the plain run rather than with 0, since a token of another bundle fails with
    // or without lists.
    EXPECT_EQ(listed.exitCode, plain.exitCode);
    EXPECT_EQ(listed.err, plain.err);
    EXPECT_EQ(listed.out, withLineAfter(plain.out, "  pinned tsa:", "  qualified: " + c.answer + "\n"));

    const RunResult plainJson = runMorra(joined(joined({"verify", "--json"}, c.args), {c.input}));
    const RunResult listedJson =
        runMorra(joined(joined({"verify", "--json"}, c.args), {"--trusted-lists", c.lists, c.input}));
    EXPECT_EQ(listedJson.exitCode, plainJson.exitCode);
    const std::size_t rfc3161 = plainJson.out.find("\"rfc3161\":");
    ASSERT_NE(rfc3161, std::string::npos);
    std::string expected = plainJson.out;
    // The search starts at rfc3161 so that a Pass member earlier in the document is not hit. The
    // assertion above matters here: from npos nothing is found, and insert would throw.
    expected.insert(expected.find("\"Pass\":", rfc3161), c.json);
    EXPECT_EQ(listedJson.out, expected);
  }
}

TEST(Qualified, RequireQualifiedFailsTheToken) {
  const Fixture& f = fixture();
  const RunResult plain = runMorra({"verify", f.package});
  // The package passes without the demand, so the failure below comes from --require-qualified.
  ASSERT_EQ(plain.exitCode, 0) << plain.out << plain.err;
  std::string expected = withLineAfter(plain.out, "  pinned tsa:", "  qualified: no — not on any list given\n");
  // Must follow the edit above, since it looks for the line that one adds.
  expected = withLineAfter(expected, "  qualified:", "  ! qualified: no — not on any list given\n");
  // 16 is the length of "rfc3161:", four spaces and "PASS"; "FAIL" is as long as "PASS", so the
  // line keeps its width.
  expected.replace(expected.find("rfc3161:    PASS"), 16, "rfc3161:    FAIL");
  expectRuns({{"required_no", {"verify", "--trusted-lists", f.emptyLists, "--require-qualified", f.package}, 1,
               expected, ""}});

  // A demanded token that is missing: the stand-in says so, and what could
  // not be checked.
  const RunResult missing = runMorra({"verify", "--trusted-lists", f.emptyLists, "--require-qualified", f.bundle});
  // With no --tsr the bare bundle has no authority to judge: the answer is "not checked" instead
  // of "no", yet the demand still gives exit code 1.
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.out.find("  qualified: not checked (no time-stamp token)\n"
                             "  ! no time-stamp token: no --tsr was given (required by --require-qualified)\n"),
            std::string::npos)
      << missing.out;
}

// The Dutch reports: the line after the claimed time (dossier) or after the
// anchors (timeline), and nothing else.
TEST(Qualified, DutchReportsAddOnlyTheLine) {
  const Fixture& f = fixture();
  const std::string dossier = MORRA_SOURCE_DIR "/examples/sample-dossier.zip";
  const RunResult plainDossier = runMorra({"verify-dossier", dossier});
  std::string expected = plainDossier.out;
  // Unlike withLineAfter, this adds the line after every match. The insertion lies behind the
  // match and does not contain the label, so searching on from at + 1 finds the next original line
  // and the loop ends.
  for (std::size_t at = expected.find("   vastgelegd (geclaimd):"); at != std::string::npos;
       at = expected.find("   vastgelegd (geclaimd):", at + 1)) {
    expected.insert(expected.find('\n', at) + 1, "   gekwalificeerd: nee — op geen van de gegeven lijsten\n");
  }
  // Were the label absent, the loop would change nothing and the test would demand an unchanged
  // report.
  ASSERT_NE(expected, plainDossier.out);
  expectRuns({{"dossier", {"verify-dossier", "--trusted-lists", f.emptyLists, dossier}, plainDossier.exitCode,
               expected, ""}});

  const std::string one = MORRA_SOURCE_DIR "/examples/capture-1.zip";
  const std::string two = MORRA_SOURCE_DIR "/examples/capture-2.zip";
  const RunResult plainTimeline = runMorra({"timeline", one, two});
  expected = plainTimeline.out;
  for (std::size_t at = expected.find("   RFC-3161 :"); at != std::string::npos;
       at = expected.find("   RFC-3161 :", at + 1)) {
    expected.insert(expected.find('\n', at) + 1, "   gekwalificeerd: nee — op geen van de gegeven lijsten\n");
  }
  ASSERT_NE(expected, plainTimeline.out);
  expectRuns({{"timeline", {"timeline", "--trusted-lists", f.emptyLists, one, two}, plainTimeline.exitCode, expected,
               ""}});
}

TEST(Qualified, BatchLinesCarryTheObject) {
  const Fixture& f = fixture();
  const RunResult plain = runMorra({"batch", "--jobs", "1", f.package});
  const RunResult listed = runMorra({"batch", "--jobs", "1", "--trusted-lists", f.emptyLists, f.package});
  EXPECT_EQ(listed.exitCode, plain.exitCode);
  const std::size_t rfc3161 = plain.out.find("\"rfc3161\":");
  ASSERT_NE(rfc3161, std::string::npos);
  std::string expected = plain.out;
  expected.insert(expected.find("\"Pass\":", rfc3161),
                  R"("qualified":{"answer":"no","reason":"not on any list given"},)");
  EXPECT_EQ(listed.out, expected);

  const RunResult required =
      runMorra({"batch", "--jobs", "1", "--trusted-lists", f.emptyLists, "--require-qualified", f.package});
  // The same "no" that left the exit code alone above now fails the input and appears in its
  // Errors.
  EXPECT_EQ(required.exitCode, 1);
  EXPECT_NE(required.out.find(R"("Errors":["qualified: no — not on any list given"])"), std::string::npos) << required.out;
}

}  // namespace
}  // namespace morra::testing
