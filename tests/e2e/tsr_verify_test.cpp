// End-to-end: the time-stamp branch of `verify` (human and JSON, bare
// bundles and packages) and the `list-pinned` command.
#include <gtest/gtest.h>

#include <ctime>

#include "bundle/evidence.hpp"
#include "bundle/manifest.hpp"
#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/pki.hpp"
#include "support/zip_writer.hpp"
#include "util/json_writer.hpp"

namespace morra::testing {
namespace {

// The files every case runs on, made once per test process.
struct Fixture {
  ScratchDir dir;
  std::string bundleHash;
  std::string otherHash;
  std::string bundleReport;  // the bundle section that precedes the time-stamp section
  std::string manifestJSON;

  Fixture() {
    const auto pki = testPki();
    const std::string bundle = buildBundle({{"page.html", "<html>captured</html>"}});
    const std::string path = dir.write("bundle.zip", bundle);
    bundleHash = sha256HexOf(bundle);
    otherHash = sha256HexOf("another file");

    TokenOptions options;
    options.message = bundle;
    options.chainDER = {pki.intermediate().certDER};
    options.genTimeUnix = 1797244800;  // 2026-12-14T10:40:00Z
    options.genTimeMicros = 250000;
    options.precisionDigits = 3;
    options.accuracySeconds = 1;
    options.accuracyMillis = 500;
    dir.write("good.tsr", makeResponse(pki.tsaEcdsa(), options));
    dir.write("bare.tsr", tokenOf(makeResponse(pki.tsaEcdsa(), options)));
    TokenOptions noCerts = options;
    noCerts.includeCerts = false;
    dir.write("nocerts.tsr", makeResponse(pki.tsaEcdsa(), noCerts));
    TokenOptions other = options;
    other.message = "another file";
    dir.write("other.tsr", makeResponse(pki.tsaEcdsa(), other));
    dir.write("rejection.tsr", makeRejection());
    dir.write("freetsa.tsr", readTestFile(testData("tsa/freetsa-ecdsa-20260811-token.tsr")));
    dir.write("root.pem", pki.root().certPEM());
    dir.write("empty.pem", "");
    dir.write("key.pem", "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIA==\n-----END PRIVATE KEY-----\n");
    dir.write("package.zip", buildZip(std::vector<std::pair<std::string, std::string>>{
                                 {"bundle.zip", bundle}, {"timestamp.tsr", makeResponse(pki.tsaEcdsa(), options)}}));
    dir.write("package-empty-tsr.zip", buildZip(std::vector<std::pair<std::string, std::string>>{
                                           {"bundle.zip", bundle}, {"timestamp.tsr", ""}}));

    auto result = verify::VerifyBundleZip(path);
    bundleReport = verify::FormatHumanReport(*result);
    util::JsonWriter json;
    verify::writeJSON(json, *result);
    manifestJSON = json.text();
  }

  // Replaces the placeholders of an expected text or an argument.
  std::string fill(std::string text) const {
    const std::pair<std::string, std::string> values[] = {
        {"{DIR}", dir.path().string()},
        {"{BUNDLEHASH}", bundleHash},
        {"{B16}", bundleHash.substr(0, 16) + "…"},
        {"{OTHERHASH}", otherHash},
        {"{O16}", otherHash.substr(0, 16) + "…"},
        {"{REPORT}", bundleReport},
        {"{MANIFEST}", manifestJSON},
    };
    for (const auto& [key, value] : values) {
      for (std::size_t pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + value.size())) {
        text.replace(pos, key.size(), value);
      }
    }
    return text;
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

struct TsrCase {
  const char* label;
  std::vector<std::string> args;
  int exitCode;
  std::string out;
  std::string err;
};

void PrintTo(const TsrCase& c, std::ostream* os) { *os << c.label; }

class TsrVerifyTest : public ::testing::TestWithParam<TsrCase> {};

TEST_P(TsrVerifyTest, ExitCodeAndStreams) {
  const TsrCase& c = GetParam();
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(fixture().fill(a));
  RunResult r = runMorra(args);
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.out, fixture().fill(c.out));
  EXPECT_EQ(r.err, fixture().fill(c.err));
}

const std::string kHead =
    "  bundle sha256:   {B16}\n"
    "  token sha256:    {B16}  (match)\n"
    "  signature:       valid\n"
    "  timestamp:       2026-12-14T10:40:00Z  (accuracy ±1.5s)\n"
    "  tsa:             Morra Test ECDSA TSA\n";

std::string goodJSON(const std::string& tsrPath, bool pinnedRequired, bool pass, const std::string& errors) {
  return "{\"TSRPath\":\"" + tsrPath +
         "\",\"BundleSHA256\":\"{BUNDLEHASH}\",\"TokenSHA256\":\"{BUNDLEHASH}\",\"HashesMatch\":true,"
         "\"SignatureValid\":true,\"TimestampUTC\":\"2026-12-14T10:40:00.25Z\",\"Accuracy\":1500000000,"
         "\"TSAName\":\"Morra Test ECDSA TSA\",\"TSACertSubject\":\"CN=Morra Test ECDSA TSA,OU=Time,O=Morra "
         "Test,C=NL\","
         "\"ChainVerified\":false,\"ChainError\":\"\",\"TrustAnchorPath\":\"\",\"PinnedTSAMatched\":false,"
         "\"PinnedTSAName\":\"\",\"PinnedRequired\":" +
         std::string(pinnedRequired ? "true" : "false") + ",\"Pass\":" + (pass ? "true" : "false") +
         ",\"Errors\":" + errors + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Verify, TsrVerifyTest,
    ::testing::Values(
        TsrCase{"granted response, no anchor",
                {"verify", "--tsr", "{DIR}/good.tsr", "{DIR}/bundle.zip"},
                0,
                "{REPORT}\nrfc3161:    PASS\n  tsr file:        {DIR}/good.tsr\n" + kHead +
                    "  pinned tsa:      no shipped root matched\n",
                ""},
        TsrCase{"bare token with the root as anchor",
                {"verify", "--tsr={DIR}/bare.tsr", "--tsa-root", "{DIR}/root.pem", "{DIR}/bundle.zip"},
                0,
                "{REPORT}\nrfc3161:    PASS\n  tsr file:        {DIR}/bare.tsr\n" + kHead +
                    "  pinned tsa:      no shipped root matched\n"
                    "  trust anchor:    {DIR}/root.pem  (chain verified)\n",
                ""},
        TsrCase{"pinned root required",
                {"verify", "--tsr", "{DIR}/good.tsr", "--require-pinned-tsa", "{DIR}/bundle.zip"},
                1,
                "{REPORT}\nrfc3161:    FAIL\n  tsr file:        {DIR}/good.tsr\n" + kHead +
                    "  pinned tsa:      no shipped root matched (REQUIRED)\n"
                    "  ! pinned TSA: unable to get local issuer certificate\n",
                ""},
        TsrCase{"token over another file",
                {"verify", "--tsr", "{DIR}/other.tsr", "{DIR}/bundle.zip"},
                1,
                "{REPORT}\nrfc3161:    FAIL\n  tsr file:        {DIR}/other.tsr\n"
                "  bundle sha256:   {B16}\n"
                "  token sha256:    {O16}  (mismatch)\n"
                "  signature:       valid\n"
                "  timestamp:       2026-12-14T10:40:00Z  (accuracy ±1.5s)\n"
                "  tsa:             Morra Test ECDSA TSA\n"
                "  pinned tsa:      no shipped root matched\n"
                "  ! messageImprint mismatch: bundle={BUNDLEHASH} token={OTHERHASH}\n",
                ""},
        TsrCase{"no certificates, pinned required, anchor given",
                {"verify", "--tsr", "{DIR}/nocerts.tsr", "--tsa-root", "{DIR}/root.pem", "--require-pinned-tsa",
                 "{DIR}/bundle.zip"},
                1,
                "{REPORT}\nrfc3161:    FAIL\n  tsr file:        {DIR}/nocerts.tsr\n"
                "  bundle sha256:   {B16}\n"
                "  token sha256:    {B16}  (match)\n"
                "  signature:       unverified\n"
                "  timestamp:       2026-12-14T10:40:00Z  (accuracy ±1.5s)\n"
                "  pinned tsa:      no shipped root matched (REQUIRED)\n"
                "  trust anchor:    {DIR}/root.pem  (chain FAILED: )\n"
                "  ! no TSA certificate embedded in token; cannot verify signature inline\n"
                "  ! pinned TSA required but token has no embedded certificate\n",
                ""},
        TsrCase{"rejection",
                {"verify", "--tsr", "{DIR}/rejection.tsr", "{DIR}/bundle.zip"},
                1,
                "{REPORT}\nrfc3161:    FAIL\n  tsr file:        {DIR}/rejection.tsr\n"
                "  bundle sha256:   {B16}\n"
                "  token sha256:      (mismatch)\n"
                "  signature:       unverified\n"
                "  timestamp:       0001-01-01T00:00:00Z  (accuracy ±0s)\n"
                "  pinned tsa:      no shipped root matched\n"
                "  ! parse tsr: error:068000A8:asn1 encoding routines::wrong tag\n",
                ""},
        // Checked at the token's time, so that the case does not depend on
        // the authority's certificate being valid today.
        TsrCase{"real FreeTSA token over this bundle",
                {"verify", "--tsr", "{DIR}/freetsa.tsr", "--require-pinned-tsa", "--at-token-time", "{DIR}/bundle.zip"},
                1,
                "{REPORT}\nrfc3161:    FAIL\n  tsr file:        {DIR}/freetsa.tsr\n"
                "  bundle sha256:   {B16}\n"
                "  token sha256:    0f387c4de6bbb4a8…  (mismatch)\n"
                "  signature:       valid\n"
                "  timestamp:       2026-08-11T21:57:39Z  (accuracy ±0s)\n"
                "  tsa:             www.freetsa.org\n"
                "  pinned tsa:      chains to pinned www.freetsa.org\n"
                "  chain time:      2026-08-11T21:57:39Z  (token time)\n"
                "  ! messageImprint mismatch: bundle={BUNDLEHASH} "
                "token=0f387c4de6bbb4a8eb80b4bc1265ae84f360e0ee9b88a05b206cc2b742d93caa\n",
                ""},
        TsrCase{"empty anchor file",
                {"verify", "--tsr", "{DIR}/good.tsr", "--tsa-root", "{DIR}/empty.pem", "{DIR}/bundle.zip"},
                1,
                "{REPORT}\nrfc3161:    FAIL\n  tsr file:        {DIR}/good.tsr\n" + kHead +
                    "  pinned tsa:      no shipped root matched\n"
                    "  trust anchor:    {DIR}/empty.pem  (chain FAILED: anchor file is neither valid PEM nor DER)\n"
                    "  ! cert chain: anchor file is neither valid PEM nor DER\n",
                ""},
        TsrCase{"anchor holding a private key only",
                {"verify", "--tsr", "{DIR}/good.tsr", "--tsa-root", "{DIR}/key.pem", "{DIR}/bundle.zip"},
                1,
                "{REPORT}\nrfc3161:    FAIL\n  tsr file:        {DIR}/good.tsr\n" + kHead +
                    "  pinned tsa:      no shipped root matched\n"
                    "  trust anchor:    {DIR}/key.pem  (chain FAILED: anchor file is neither valid PEM nor DER)\n"
                    "  ! cert chain: anchor file is neither valid PEM nor DER\n",
                ""},
        TsrCase{"token file missing",
                {"verify", "--tsr", "{DIR}/missing.tsr", "{DIR}/bundle.zip"},
                2,
                "",
                "error: read tsr: open {DIR}/missing.tsr: no such file or directory\n"},
        TsrCase{"anchor file missing",
                {"verify", "--tsr", "{DIR}/good.tsr", "--tsa-root", "{DIR}/missing.pem", "{DIR}/bundle.zip"},
                2,
                "",
                "error: read anchor: open {DIR}/missing.pem: no such file or directory\n"},
        TsrCase{"JSON, granted",
                {"verify", "--json", "--tsr", "{DIR}/good.tsr", "{DIR}/bundle.zip"},
                0,
                "{\"manifest\":{MANIFEST},\"rfc3161\":" + goodJSON("{DIR}/good.tsr", false, true, "null") +
                    ",\"pass\":true}\n",
                ""},
        TsrCase{
            "JSON, unreadable token",
            {"verify", "--json", "--tsr", "{DIR}/rejection.tsr", "--tsa-root", "{DIR}/root.pem", "{DIR}/bundle.zip"},
            1,
            "{\"manifest\":{MANIFEST},\"rfc3161\":{\"TSRPath\":\"{DIR}/rejection.tsr\","
            "\"BundleSHA256\":\"{BUNDLEHASH}\",\"TokenSHA256\":\"\",\"HashesMatch\":false,"
            "\"SignatureValid\":false,\"TimestampUTC\":\"0001-01-01T00:00:00Z\",\"Accuracy\":0,\"TSAName\":\"\","
            "\"TSACertSubject\":\"\",\"ChainVerified\":false,\"ChainError\":\"\","
            "\"TrustAnchorPath\":\"{DIR}/root.pem\",\"PinnedTSAMatched\":false,\"PinnedTSAName\":\"\","
            "\"PinnedRequired\":false,\"Pass\":false,"
            "\"Errors\":[\"parse tsr: error:068000A8:asn1 encoding routines::wrong tag\"]},\"pass\":false}\n",
            ""},
        TsrCase{"package: the member's token",
                {"verify", "--json", "--require-pinned-tsa", "{DIR}/package.zip"},
                1,
                "{\"manifest\":{MANIFEST},\"rfc3161\":" +
                    goodJSON("timestamp.tsr", true, false, "[\"pinned TSA: unable to get local issuer certificate\"]") +
                    ",\"pass\":false}\n",
                ""},
        // The anchor applies to a package's token as to a bare bundle's.
        TsrCase{"package: the anchor is read",
                {"verify", "--json", "--tsa-root", "{DIR}/missing.pem", "--require-pinned-tsa", "{DIR}/package.zip"},
                2,
                "",
                "error: read anchor: open {DIR}/missing.pem: no such file or directory\n"},
        TsrCase{"package: the member's token chains to the anchor",
                {"verify", "--tsa-root", "{DIR}/root.pem", "{DIR}/package.zip"},
                0,
                "{REPORT}\nrfc3161:    PASS\n  tsr file:        timestamp.tsr\n" + kHead +
                    "  pinned tsa:      no shipped root matched\n"
                    "  trust anchor:    {DIR}/root.pem  (chain verified)\n",
                ""},
        TsrCase{"package: empty token member",
                {"verify", "--tsr", "{DIR}/good.tsr", "--tsa-root", "{DIR}/root.pem", "{DIR}/package-empty-tsr.zip"},
                1,
                "{REPORT}\nrfc3161:    FAIL\n  tsr file:        timestamp.tsr\n"
                "  bundle sha256:   {B16}\n"
                "  token sha256:      (mismatch)\n"
                "  signature:       unverified\n"
                "  timestamp:       0001-01-01T00:00:00Z  (accuracy ±0s)\n"
                "  pinned tsa:      no shipped root matched\n"
                "  trust anchor:    {DIR}/root.pem  (chain FAILED: )\n"
                "  ! parse tsr: pkcs7: input data is empty\n",
                ""}));

// --at-token-time: an authority whose certificate has expired since it made
// the token. Its chain fails at the current clock and passes at the token's
// time, and only then does the report name the time the chain was checked at.
TEST(AtTokenTime, ChecksTheChainWhenTheTokenWasMade) {
  const auto pki = testPki();
  ScratchDir dir;
  const std::string bundle = buildBundle({{"page.html", "<html>long ago</html>"}});
  const std::string bundlePath = dir.write("bundle.zip", bundle);
  TokenOptions options;
  options.message = bundle;
  options.chainDER = {pki.intermediate().certDER};
  // Halfway through the expired authority's validity (two years ago to one).
  options.genTimeUnix = std::time(nullptr) - 3 * 365 * 24 * 3600 / 2;
  // The signing-time attribute is set to the token's time as well, signed anew.
  const std::string token = editSignedAttributes(
      tokenOf(makeResponse(pki.tsaExpired(), options)),
      [&](std::vector<std::string>& attributes) {
        for (std::string& a : attributes) {
          if (attributeType(a) == "1.2.840.113549.1.9.5") a = signingTimeAttribute(options.genTimeUnix);
        }
      },
      &pki.tsaExpired());
  const std::string tokenPath = dir.write("old.tsr", wrapResponse(token));
  const std::string rootPath = dir.write("root.pem", pki.root().certPEM());

  char genTime[32];
  const std::time_t when = static_cast<std::time_t>(options.genTimeUnix);
  std::strftime(genTime, sizeof genTime, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&when));
  const std::string anchorLine = "  trust anchor:    " + rootPath;

  RunResult now = runMorra({"verify", "--tsr", tokenPath, "--tsa-root", rootPath, bundlePath});
  EXPECT_EQ(now.exitCode, 1);
  EXPECT_NE(now.out.find(anchorLine + "  (chain FAILED: certificate has expired)\n"), std::string::npos) << now.out;
  EXPECT_EQ(now.out.find("chain time:"), std::string::npos);

  RunResult then = runMorra({"verify", "--at-token-time", "--tsr", tokenPath, "--tsa-root", rootPath, bundlePath});
  EXPECT_EQ(then.exitCode, 0) << then.out;
  EXPECT_NE(then.out.find(anchorLine + "  (chain verified)\n  chain time:      " + std::string(genTime) +
                          "  (token time)\n"),
            std::string::npos)
      << then.out;
  EXPECT_EQ(then.err, "");

  RunResult json = runMorra({"verify", "--json", "--at-token-time", "--tsr", tokenPath, "--tsa-root", rootPath,
                             bundlePath});
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_NE(json.out.find("\"PinnedRequired\":false,\"ChainCheckedAt\":\"" + std::string(genTime) +
                          "\",\"Pass\":true"),
            std::string::npos)
      << json.out;
}

TEST(ListPinned, PrintsTheShippedRootsAndCheckpoints) {
  const std::string expected =
      "pinned TSA roots shipped with this binary:\n  - www.freetsa.org\n"
      "pinned bitcoin checkpoints: 413, heights 2015 to 832607, last "
      "000000000000000000010e2bc83838d1b9479b88341e4d0033dff524d16d5ef5\n"
      "pinned signers of the EU list of trusted lists:\n"
      "  - CN=EUROPEAN COMMISSION,OU=Certificate Profile - Qualified Certificate - Organization+OU=Directorate-General "
      "for Digital Services (DIGIT),O=EUROPEAN COMMISSION,C=LU,"
      "1.2.840.113549.1.9.1=#0c1664696769742d646d6f4065632e6575726f70612e6575,"
      "2.5.4.97=#131a4c454958472d3235343930305a4e594131464c55513955333933\n"
      "    SHA-256 e0a620fbb6747362bb933ac44169d676a553444716cf5f31605f12a22b8396b1\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list-pinned"}, std::vector<std::string>{"list-pinned", "extra", "--json"}}) {
    RunResult r = runMorra(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
  }
}

// A token must bind its signer's certificate into what it signs (the
// signing-certificate attribute): one that names another certificate, or has
// no signed attributes at all, fails as unreadable, exit code 1.
TEST(SigningCertificateBinding, UnboundTokensFail) {
  const auto pki = testPki();
  ScratchDir dir;
  const std::string bundle = buildBundle({{"page.html", "<html>bound</html>"}});
  const std::string bundlePath = dir.write("bundle.zip", bundle);
  TokenOptions options;
  options.message = bundle;
  options.chainDER = {pki.intermediate().certDER};
  const std::string genuine = tokenOf(makeResponse(pki.tsaEcdsa(), options));
  const std::string otherCert = editSignedAttributes(
      genuine,
      [&](std::vector<std::string>& attributes) {
        for (std::string& a : attributes) {
          const std::string type = attributeType(a);
          if (type == kOidSigningCertificate || type == kOidSigningCertificateV2) {
            a = signingCertificateAttribute(pki.tsaRsa(), EssVersion::V2, &pki.tsaRsa());
          }
        }
      },
      &pki.tsaEcdsa());
  const std::string content = encapsulatedContent(genuine);
  const std::string noAttributes = editSignerInfo(genuine, [&](std::vector<std::string>& fields) {
    fields.erase(fields.begin() + 3);  // [0] signed attributes
    fields[4] = derElement(0x04, signWith(pki.tsaEcdsa(), "sha256", content));
  });
  struct Case {
    const char* name;
    std::string token;
    std::string error;
  };
  const Case cases[] = {
      {"another certificate named", otherCert,
       "parse tsr: pkcs7: signing certificate attribute does not identify the signer certificate"},
      {"no signed attributes", noAttributes, "parse tsr: pkcs7: signer has no signed attributes"},
  };
  RunResult good = runMorra({"verify", "--tsr", dir.write("good.tsr", wrapResponse(genuine)), bundlePath});
  EXPECT_EQ(good.exitCode, 0) << good.out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tokenPath = dir.write("token.tsr", c.token);
    RunResult run = runMorra({"verify", "--json", "--tsr", tokenPath, bundlePath});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("\"Errors\":[\"" + c.error + "\"]"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace morra::testing
