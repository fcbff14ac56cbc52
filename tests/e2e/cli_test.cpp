// End-to-end tests of the command line: dispatch, help, version, flags.
#include <gtest/gtest.h>

#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"

namespace morra::testing {
namespace {

// Runs the tool for each row of a table and compares its exit code, standard output and standard
// error with exact texts. The constants come first and build on one another: the page's digest
// goes into both reports, and the JSON report is cut and extended for the run that fails. They are
// initialised from top to bottom, so a constant must stand below those it uses. The one test
// writes a bundle, puts its path in place of the word BUNDLE and runs the command; the rows supply
// arguments and expectations.
const std::string kHelp =
    "morra-verify — offline verifier for Quillharbor Morra evidence bundles\n"
    "\n"
    "USAGE:\n"
    "  morra-verify verify [--json | --html] [--tsr <file.tsr> [--tsa-root <root.pem>] [--require-pinned-tsa]] \\\n"
    "                      [--trusted-lists <dir> [--lotl-signer <cert>] [--require-qualified]] \\\n"
    "                      [--ots <file.ots> [--ots-require-bitcoin] [--btc-headers <file>] [--btc-block <h:root>]] "
    "<bundle.zip>\n"
    "  morra-verify list-qualified --trusted-lists <dir> [--lotl-signer <cert>]... [--json]\n"
    "  morra-verify version\n"
    "  morra-verify help\n"
    "\n"
    "  --btc-headers/--btc-block independently confirm the OTS Bitcoin anchor against your\n"
    "  own trusted block data (a merkle root per height) — fully offline, no trust in us.\n"
    "\n"
    "EXIT CODES:\n"
    "  0  PASS\n"
    "  1  FAIL (verification failed)\n"
    "  2  error (could not open/parse the bundle)\n"
    "\n";

// Flag errors print one line and then this whole text, so it starts at "usage:" without a blank
// line. Flags stand in alphabetical order, and a new flag needs its two lines at the right place
// here. Adjacent literals join without a separator, so a line wrapped in the source must carry its
// own space.
const std::string kVerifyUsage =
    "usage: morra-verify verify [--json | --html] [--tsr <file.tsr> [--tsa-root <root.pem>] [--require-pinned-tsa]] "
    "[--trusted-lists <dir> [--lotl-signer <cert>] [--require-qualified]] [--ots <file.ots> [--ots-require-bitcoin] [--btc-headers <file>] [--btc-block <h:root>]] <bundle.zip>\n"
    "  -at-token-time\n"
    "    \tcheck the TSA chain at the token's own time instead of now (long-term evidence)\n"
    "  -btc-block value\n"
    "    \theight:merkleroot to confirm against the proof (repeatable; root in explorer or internal byte order)\n"
    "  -btc-chain string\n"
    "    \tblock headers (80-byte binary, or one hex header per line) to confirm bitcoin attestations by proof of work\n"
    "  -btc-checkpoint value\n"
    "    \theight:blockhash of a block after the pinned checkpoints, from your own node (repeatable)\n"
    "  -btc-headers height merkleroot\n"
    "    \tfile of trusted height merkleroot lines to independently confirm OTS bitcoin attestations\n"
    "  -btc-min-depth N\n"
    "    \ta block above the highest checkpoint confirms with N headers on top of it; below it, only linked up to the "
    "next checkpoint (default 6)\n"
    "  -html\n"
    "    \temit one self-contained HTML document instead of human report\n"
    "  -json\n"
    "    \temit machine-readable JSON instead of human report\n"
    "  -lotl-signer CERT\n"
    "    \tLOTL signing certificate CERT (PEM or DER) announced in the Official Journal, trusted beside the pinned "
    "ones (repeatable)\n"
    "  -ots string\n"
    "    \tpath to OpenTimestamps .ots sidecar (enables M2b)\n"
    "  -ots-require-bitcoin\n"
    "    \tfail unless the .ots has at least one bitcoin attestation\n"
    "  -require-pinned-tsa\n"
    "    \tfail unless the TSA chain reaches a root shipped with this binary (FreeTSA, etc.)\n"
    "  -require-qualified\n"
    "    \tfail unless the token is a qualified time stamp by the trusted lists (with -trusted-lists)\n"
    "  -trusted-lists DIR\n"
    "    \tfolder DIR of downloaded EU trusted lists (the LOTL and national lists): say whether the token is a "
    "qualified time stamp\n"
    "  -tsa-root string\n"
    "    \tPEM/DER trust anchor for the TSA cert chain (optional)\n"
    "  -tsr string\n"
    "    \tpath to RFC-3161 .tsr sidecar (enables M2a)\n";

// One line of output in three joined literals, compared whole, so a change of the version or its
// description must be made here too.
const std::string kVersion =
    "morra-verify 0.5.5 (M1 manifest + RFC-3161 + OpenTimestamps + pinned TSA roots + independent Bitcoin "
    "confirmation + bewijspakket.zip; 0.5.4 gates provenance on manifest pass; 0.5.5 adds `timeline` — verified "
    "change history across a monitor's captures with independently-recomputed diffs)\n";

// The bundle every case may name, and its two reports.
const std::string kPage = "<html></html>";
const std::string kPageSha = sha256HexOf(kPage);

// The source and capture time are what buildBundle fills in when it gets files alone. A row shows
// the first 16 of the digest's 64 hex digits and then an ellipsis.
const std::string kHumanReport =
    "source:     https://example.org/page\n"
    "captured:   2026-11-01T10:00:00Z\n"
    "artifacts:  1\n"
    "\n"
    "  [OK  ] page.html          " + kPageSha.substr(0, 16) + "…\n"
    "\n"
    "result:     PASS  (1 pass, 0 fail, 0 extra, 0 missing)\n";

// The size 13 is the length of kPage: 6 bytes for the opening tag and 7 for the closing one. The
// ending matters to the next constant, which drops the last 14 characters by count, without
// looking at them, before adding its own section. If the document's last key changes, that count
// must change with it.
const std::string kJsonReport =
    "{\"manifest\":{\"Manifest\":{\"schema\":\"quillharbor.morra/manifest@v1\",\"sourceUrl\":\"https://example.org/page\","
    "\"capturedAt\":\"2026-11-01T10:00:00Z\",\"artifacts\":[{\"name\":\"page.html\",\"sha256\":\"" + kPageSha +
    "\",\"size\":13}]},\"Artifacts\":[{\"Name\":\"page.html\",\"ExpectedHash\":\"" + kPageSha +
    "\",\"ActualHash\":\"" + kPageSha + "\",\"ExpectedSize\":13,\"ActualSize\":13,\"Pass\":true,\"Reason\":\"\"}],"
    "\"ExtraFiles\":null,\"MissingFiles\":null,\"Provenance\":null,\"Pass\":true},\"pass\":true}\n";

// --tsa-root without --tsr: the JSON document, with the missing token's
// section and a failing verdict.
const std::string kJsonReportWithoutToken =
    kJsonReport.substr(0, kJsonReport.size() - std::string(",\"pass\":true}\n").size()) +
    ",\"rfc3161\":{\"TSRPath\":\"\",\"BundleSHA256\":\"" + sha256HexOf(buildBundle({{"page.html", kPage}})) +
    "\",\"TokenSHA256\":\"\",\"HashesMatch\":false,\"SignatureValid\":false,\"TimestampUTC\":"
    "\"0001-01-01T00:00:00Z\",\"Accuracy\":0,\"TSAName\":\"\",\"TSACertSubject\":\"\",\"ChainVerified\":false,"
    "\"ChainError\":\"\",\"TrustAnchorPath\":\"\",\"PinnedTSAMatched\":false,\"PinnedTSAName\":\"\","
    "\"PinnedRequired\":false,\"Pass\":false,\"Errors\":[\"no time-stamp token: no --tsr was given (required by "
    "--tsa-root)\"]},\"pass\":false}\n";

struct CliCase {
  // Doubles as the test's name in GoogleTest, so it must be unique in the table and hold letters,
  // digits and underscores.
  const char* label;
  std::vector<std::string> args;  // "BUNDLE" stands for the bundle's path
  // 0 for a passing bundle, the version or requested help; 1 for a failing verdict; 2 for a bad
  // command line or a bundle that cannot be opened.
  int exitCode;
  std::string out;
  // Compared whole like out, so an empty string asserts that the stream stayed silent.
  std::string err;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of CliCase.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.label; }

class CliTest : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliTest, ExitCodeAndStreams) {
  const CliCase& c = GetParam();
  ScratchDir dir;
  // Must give the same bytes as the buildBundle call hashed in kJsonReportWithoutToken; otherwise
  // the BundleSHA256 of that row no longer matches.
  std::string bundle = dir.write("bundle.zip", buildBundle({{"page.html", kPage}}));
  std::vector<std::string> args;
  // Replaces an argument that equals the word exactly; a joined form such as --tsr=BUNDLE would
  // pass through unchanged.
  for (const std::string& a : c.args) args.push_back(a == "BUNDLE" ? bundle : a);
  RunResult r = runMorra(args);
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
}

// Flag parsing stops at the first argument that is no flag. So in "--json true BUNDLE" the word
// true is already a path and BUNDLE a second one, which gives the usage text, and "BUNDLE --json"
// ends the same way. Requested help goes to standard error like the usage errors but exits with 0.
// A lone dash counts as a path and fails on opening, while a double dash is dropped and ends the
// flags. The closing lambda names the tests by label.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, CliTest,
    ::testing::Values(
        CliCase{"no_arguments", {}, 2, "", kHelp},
        CliCase{"help", {"help", "extra"}, 0, "", kHelp},
        CliCase{"dash_h", {"-h"}, 0, "", kHelp},
        CliCase{"dash_dash_help", {"--help"}, 0, "", kHelp},
        CliCase{"other_case", {"Help"}, 2, "", "unknown command: Help\n\n" + kHelp},
        CliCase{"upper_verify", {"VERIFY"}, 2, "", "unknown command: VERIFY\n\n" + kHelp},
        CliCase{"version_with_args", {"version", "x", "--json"}, 0, kVersion, ""},
        CliCase{"verify_alone", {"verify"}, 2, "", kVerifyUsage},
        CliCase{"two_paths", {"verify", "BUNDLE", "BUNDLE"}, 2, "", kVerifyUsage},
        CliCase{"flag_after_path", {"verify", "BUNDLE", "--json"}, 2, "", kVerifyUsage},
        CliCase{"switch_takes_no_separate_value", {"verify", "--json", "true", "BUNDLE"}, 2, "", kVerifyUsage},
        CliCase{"verify_help", {"verify", "-h"}, 0, "", kVerifyUsage},
        CliCase{"verify_help_long", {"verify", "--help=1"}, 0, "", kVerifyUsage},
        CliCase{"undefined_flag", {"verify", "--nope", "BUNDLE"}, 2, "",
                "flag provided but not defined: -nope\n" + kVerifyUsage},
        CliCase{"bad_boolean", {"verify", "--json=yes", "BUNDLE"}, 2, "",
                "invalid boolean value \"yes\" for -json: parse error\n" + kVerifyUsage},
        CliCase{"missing_value", {"verify", "--tsr"}, 2, "", "flag needs an argument: -tsr\n" + kVerifyUsage},
        CliCase{"bad_syntax", {"verify", "---json", "BUNDLE"}, 2, "", "bad flag syntax: ---json\n" + kVerifyUsage},
        CliCase{"bad_syntax_equals", {"verify", "-=x", "BUNDLE"}, 2, "", "bad flag syntax: -=x\n" + kVerifyUsage},
        // The two reports of the bundle, and the flags that leave them as they are.
        CliCase{"no_flags_is_human", {"verify", "BUNDLE"}, 0, kHumanReport, ""},
        CliCase{"json_flag_is_json", {"verify", "--json", "BUNDLE"}, 0, kJsonReport, ""},
        CliCase{"json_false_is_human", {"verify", "--json=false", "BUNDLE"}, 0, kHumanReport, ""},
        CliCase{"double_dash_ends_flags", {"verify", "--", "BUNDLE"}, 0, kHumanReport, ""},
        CliCase{"lone_dash_is_a_path", {"verify", "-"}, 2, "", "error: open zip: open -: no such file or directory\n"},
        CliCase{"btc_headers_ignored_without_ots", {"verify", "--btc-headers", "/nonexistent", "BUNDLE"}, 0,
                kHumanReport, ""},
        // An anchor demands a token: without --tsr the run fails.
        CliCase{"tsa_root_without_tsr_fails", {"verify", "--tsa-root=/nonexistent", "--json", "BUNDLE"}, 1,
                kJsonReportWithoutToken, ""}),
    [](const ::testing::TestParamInfo<CliCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace morra::testing
