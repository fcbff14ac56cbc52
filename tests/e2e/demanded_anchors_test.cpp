// End-to-end: a check the user asks for always runs. The strict flags demand
// a token or a proof; one that is not at hand fails the run, and a package
// takes a missing sidecar from the command line.
#include <gtest/gtest.h>

#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/ots_builder.hpp"
#include "support/pki.hpp"
#include "support/zip_writer.hpp"

namespace morra::testing {
namespace {

// Runs the verify command on one bundle in four forms (bare, packaged without sidecars, packaged
// with a token, packaged with a proof) and checks exit codes, report lines and error text. One
// shared fixture, built on first use, writes the files and lends their paths to the tests. The
// parameterised suite turns each table row into a command line and runs it as text and as JSON;
// the later tests cover sidecars and block data given on the command line, then the dossier and
// timeline commands. Exit code 0 means the demands were met, 1 that a check failed, 2 that an
// input file could not be used.
const std::string kTokenByPinned =
    "no time-stamp token: the package holds no timestamp.tsr and no --tsr was given (required by "
    "--require-pinned-tsa)";
const std::string kTokenByRoot =
    "no time-stamp token: the package holds no timestamp.tsr and no --tsr was given (required by --tsa-root)";
const std::string kProofByBitcoin =
    "no OpenTimestamps proof: the package holds no bundle.zip.ots and no --ots was given (required by "
    "--ots-require-bitcoin)";
// The bare messages leave out the clause about the package, because a bundle given on its own has
// no package around it that could hold a sidecar.
const std::string kBareTokenByPinned = "no time-stamp token: no --tsr was given (required by --require-pinned-tsa)";
const std::string kBareTokenByRoot = "no time-stamp token: no --tsr was given (required by --tsa-root)";
const std::string kBareProofByBitcoin =
    "no OpenTimestamps proof: no --ots was given (required by --ots-require-bitcoin)";

struct Fixture {
  ScratchDir dir;
  // Token and proof are both made over exactly these bytes in the constructor, so the text can
  // change without breaking either of them.
  std::string bundle = buildBundle({{"text.txt", "Welkom\n"}});
  std::string token, proof;
  std::string bare, none, tokenOnly, proofOnly, root, otherRoot, tsrPath, otsPath;

  Fixture() {
    TokenOptions options;
    options.message = bundle;
    // The token carries the intermediate certificate, so a verifier that is given just root.pem
    // can link the signer to that root. The test root is not a built-in one, which is why the
    // pinned cases fail even with this token present.
    options.chainDER = {testPki().intermediate().certDER};
    token = makeResponse(testPki().tsaEcdsa(), options);
    // A Bitcoin attestation at a height, with no block data beside it. That is enough for
    // --ots-require-bitcoin, which in the table passes on this proof without any --btc flag.
    proof = ots::proofFor(bundle, ots::bitcoin(800000));
    bare = dir.write("bundle.zip", bundle);
    none = dir.write("none.zip", buildZip(Files{{"bundle.zip", bundle}}));
    tokenOnly = dir.write("token.zip", buildZip(Files{{"bundle.zip", bundle}, {"timestamp.tsr", token}}));
    proofOnly = dir.write("proof.zip", buildZip(Files{{"bundle.zip", bundle}, {"bundle.zip.ots", proof}}));
    root = dir.write("root.pem", testPki().root().certPEM());
    // A CA certificate under another name than the root of the token's chain. Naming it as
    // --tsa-root must make the chain fail with a missing issuer, which shows that the given anchor
    // is really used.
    CertOptions other;
    other.subject = {{"CN", "Another Root"}};
    other.key = KeyType::EcP256;
    other.ca = true;
    other.extendedKeyUsage = "";
    Identity otherIdentity = makeCertificate(other, nullptr);
    otherRoot = dir.write("other.pem", otherIdentity.certPEM());
    tsrPath = dir.write("given.tsr", token);
    otsPath = dir.write("given.ots", proof);
  }
};

const Fixture& fixture() {
  // Built on the first call and then shared by the tests of the process. Building it here, and not
  // as a global, keeps the certificate work out of static initialisation, whose order across
  // source files is not fixed.
  static const Fixture f;
  return f;
}

struct Case {
  const char* label;
  std::string evidence;           // "bare", "none", "token" or "proof"
  std::vector<std::string> flags;  // "{ROOT}" and "{OTHER}" stand for the anchor files
  int exitCode;
  std::string entry;              // the "! ..." entry the report must hold; empty: none
  std::string section;            // the section that must fail or pass ("rfc3161:    FAIL", ...)
};
// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Case. A
// failing case is then printed by its label and not as a dump of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// The last return serves "proof" and any word not matched above it, so a new kind of evidence
// needs its own branch before that line.
std::string pathOf(const std::string& evidence) {
  const Fixture& f = fixture();
  if (evidence == "bare") return f.bare;
  if (evidence == "none") return f.none;
  if (evidence == "token") return f.tokenOnly;
  return f.proofOnly;
}

class DemandedAnchors : public ::testing::TestWithParam<Case> {};

TEST_P(DemandedAnchors, HumanAndJson) {
  const Case& c = GetParam();
  std::vector<std::string> args = {"verify"};
  for (const std::string& flag : c.flags) {
    // The table is expanded before the tests run, so it holds markers and the real paths are
    // filled in here. A marker must be a whole argument: "--tsa-root={ROOT}" would go through
    // unchanged.
    args.push_back(flag == "{ROOT}" ? fixture().root : flag == "{OTHER}" ? fixture().otherRoot : flag);
  }
  args.push_back(pathOf(c.evidence));
  RunResult human = runMorra(args);
  EXPECT_EQ(human.exitCode, c.exitCode);
  EXPECT_EQ(human.err, "");
  // The newlines on both sides make this match a whole line, so "rfc3161:    PASS" cannot be found
  // inside a longer one.
  EXPECT_NE(human.out.find("\n" + c.section + "\n"), std::string::npos) << human.out;
  if (!c.entry.empty()) {
    EXPECT_NE(human.out.find("\n  ! " + c.entry + "\n"), std::string::npos) << human.out;
  }

  // Position 1 is just after the command word, so the same flags and path are run again with JSON
  // output.
  args.insert(args.begin() + 1, "--json");
  RunResult json = runMorra(args);
  EXPECT_EQ(json.exitCode, c.exitCode);
  if (!c.entry.empty()) {
    // The two JSON sections spell their members differently: Pass and Errors for the token, pass
    // and errors for the proof. The closing brackets in the searched text also require that the
    // entry is the sole error. The entry is not escaped here, so it must hold no quotes or
    // backslashes.
    const bool token = c.section.starts_with("rfc3161");
    const std::string member = token ? "\"Pass\":false,\"Errors\":[\"" + c.entry + "\"]}"
                                     : "\"pass\":false,\"errors\":[\"" + c.entry + "\"]}";
    EXPECT_NE(json.out.find(member), std::string::npos) << json.out;
  }
}

// The first twelve rows cross the four forms of evidence with the three strict flags, and just two
// of them pass: a token with its own root, and a proof with the Bitcoin demand. Labels become test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Verify, DemandedAnchors,
    ::testing::Values(
        Case{"package_without_sidecars_pinned", "none", {"--require-pinned-tsa"}, 1, kTokenByPinned,
             "rfc3161:    FAIL"},
        Case{"package_without_sidecars_root", "none", {"--tsa-root", "{ROOT}"}, 1, kTokenByRoot, "rfc3161:    FAIL"},
        Case{"package_without_sidecars_bitcoin", "none", {"--ots-require-bitcoin"}, 1, kProofByBitcoin,
             "ots:        FAIL"},
        Case{"package_with_a_token_pinned", "token", {"--require-pinned-tsa"}, 1,
             "pinned TSA: unable to get local issuer certificate", "rfc3161:    FAIL"},
        Case{"package_with_a_token_root", "token", {"--tsa-root", "{ROOT}"}, 0, "", "rfc3161:    PASS"},
        Case{"package_with_a_token_bitcoin", "token", {"--ots-require-bitcoin"}, 1, kProofByBitcoin,
             "ots:        FAIL"},
        Case{"package_with_a_proof_pinned", "proof", {"--require-pinned-tsa"}, 1, kTokenByPinned,
             "rfc3161:    FAIL"},
        Case{"package_with_a_proof_root", "proof", {"--tsa-root", "{ROOT}"}, 1, kTokenByRoot, "rfc3161:    FAIL"},
        Case{"package_with_a_proof_bitcoin", "proof", {"--ots-require-bitcoin"}, 0, "", "ots:        PASS"},
        Case{"bare_bundle_pinned", "bare", {"--require-pinned-tsa"}, 1, kBareTokenByPinned, "rfc3161:    FAIL"},
        Case{"bare_bundle_root", "bare", {"--tsa-root", "{ROOT}"}, 1, kBareTokenByRoot, "rfc3161:    FAIL"},
        Case{"bare_bundle_bitcoin", "bare", {"--ots-require-bitcoin"}, 1, kBareProofByBitcoin, "ots:        FAIL"},
        Case{"both_token_flags_are_named", "none", {"--tsa-root", "{ROOT}", "--require-pinned-tsa"}, 1,
             "no time-stamp token: the package holds no timestamp.tsr and no --tsr was given (required by "
             "--require-pinned-tsa and --tsa-root)",
             "rfc3161:    FAIL"},
        // The package's token is checked against the anchor the user names.
        Case{"package_token_from_another_authority", "token", {"--tsa-root", "{OTHER}"}, 1,
             "cert chain: unable to get local issuer certificate", "rfc3161:    FAIL"}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.label); });

TEST(DemandedAnchorsPackage, MissingSidecarsComeFromTheCommandLine) {
  const Fixture& f = fixture();
  RunResult r = runMorra({"verify", "--tsr", f.tsrPath, "--tsa-root", f.root, "--ots", f.otsPath,
                          "--ots-require-bitcoin", f.none});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\nrfc3161:    PASS\n  tsr file:        " + f.tsrPath + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  trust anchor:    " + f.root + "  (chain verified)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nots:        PASS\n  ots file:        " + f.otsPath + "\n"), std::string::npos) << r.out;

  // A sidecar the package holds is used; the one named is then not read.
  RunResult held = runMorra({"verify", "--tsr", "/nonexistent.tsr", f.tokenOnly});
  EXPECT_EQ(held.exitCode, 0) << held.err;
  EXPECT_NE(held.out.find("  tsr file:        timestamp.tsr\n"), std::string::npos) << held.out;

  // The package holds a token but no proof, so here the named file is needed and is opened.
  // Failing to read it ends the run with code 2 and no report, unlike a failed check.
  RunResult missing = runMorra({"verify", "--ots", "/nonexistent.ots", f.tokenOnly});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "error: read ots: open /nonexistent.ots: no such file or directory\n");
}

TEST(DemandedAnchorsHeaders, RootsOnlyFileIsAnError) {
  const Fixture& f = fixture();
  // Two lines of 64 hex digits without a height in front, so neither is a usable block row.
  const std::string headers = f.dir.write("roots.txt", std::string(64, 'a') + "\n" + std::string(64, 'b') + "\n");
  for (const std::string& evidence : {f.bare, f.proofOnly}) {
    std::vector<std::string> args = {"verify", "--btc-headers", headers};
    // The bare bundle brings no proof of its own, so one is added by flag. Block data is needed
    // once a proof is present, whichever way it came.
    if (evidence == f.bare) {
      args.push_back("--ots");
      args.push_back(f.otsPath);
    }
    args.push_back(evidence);
    RunResult r = runMorra(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: btc-headers: no block rows in " + headers + "\n");
  }
  // Without a proof the file is data that is not needed.
  RunResult unused = runMorra({"verify", "--btc-headers", headers, f.bare});
  EXPECT_EQ(unused.exitCode, 0);
}

// An exhibit or a capture without a time anchor that proves a time is not
// verified.
TEST(DemandedAnchorsDossierAndTimeline, AnchorlessPackageIsNotVerified) {
  const Fixture& f = fixture();
  const std::string anchorless = readTestFile(f.none);
  const std::string anchored = readTestFile(f.tokenOnly);
  const std::string dossier =
      f.dir.write("d.zip", buildZip(Files{{"exhibit-1-a.zip", anchored}, {"exhibit-2-b.zip", anchorless}}));
  RunResult d = runMorra({"verify-dossier", dossier});
  EXPECT_EQ(d.exitCode, 1);
  EXPECT_NE(d.out.find("[GEVERIFIEERD    ]  exhibit-1-a.zip\n"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("[NIET GEVERIFIEERD]  exhibit-2-b.zip\n"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("DOSSIER: NIET VOLLEDIG GEVERIFIEERD\n"), std::string::npos) << d.out;

  // A strict flag demands its own anchor: the token alone no longer does.
  RunResult bitcoin = runMorra({"verify-dossier", "--ots-require-bitcoin", dossier});
  EXPECT_EQ(bitcoin.exitCode, 1);
  EXPECT_NE(bitcoin.out.find("[NIET GEVERIFIEERD]  exhibit-1-a.zip\n"), std::string::npos) << bitcoin.out;

  // A capture of another bundle without an anchor: the same bundle twice
  // would be one package given twice.
  const std::string other = buildBundle({{"text.txt", "Anders\n"}});
  const std::string otherNone = f.dir.write("other-none.zip", buildZip(Files{{"bundle.zip", other}}));
  // One capture has a token and the other has no sidecar, so the counts are one and one, and a
  // single unverified capture is enough for exit code 1.
  RunResult t = runMorra({"timeline", f.tokenOnly, otherNone});
  EXPECT_EQ(t.exitCode, 1);
  EXPECT_NE(t.out.find("1 geverifieerd, 1 NIET geverifieerd"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("[NIET GEVERIFIEERD]"), std::string::npos) << t.out;
}

}  // namespace
}  // namespace morra::testing
