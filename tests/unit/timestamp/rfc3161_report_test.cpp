// The time-stamp section of the human report and the record's JSON form.
#include <gtest/gtest.h>

#include "timestamp/rfc3161.hpp"
#include "util/json_writer.hpp"

namespace morra::verify {
namespace {

const std::string kDigest = "0f387c4de6bbb4a8eb80b4bc1265ae84f360e0ee9b88a05b206cc2b742d93caa";

TSRResult passing() {
  TSRResult r;
  r.TSRPath = "capture.tsr";
  r.BundleSHA256 = kDigest;
  r.TokenSHA256 = kDigest;
  r.HashesMatch = true;
  r.SignatureValid = true;
  r.TimestampUTC = util::instantFromCivil(2026, 8, 11, 21, 57, 39, 987654321);
  r.Accuracy = 1500000000;
  r.TSAName = "www.freetsa.org";
  r.TSACertSubject = "CN=www.freetsa.org";
  r.PinnedTSAMatched = true;
  r.PinnedTSAName = "www.freetsa.org";
  r.Pass = true;
  return r;
}

struct ReportCase {
  std::string label;
  TSRResult result;
  std::string text;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.label; }

class TimeStampReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(TimeStampReportTest, Section) { EXPECT_EQ(FormatHumanReport(GetParam().result), GetParam().text); }

const std::string kHead =
    "\nrfc3161:    PASS\n"
    "  tsr file:        capture.tsr\n"
    "  bundle sha256:   0f387c4de6bbb4a8…\n"
    "  token sha256:    0f387c4de6bbb4a8…  (match)\n"
    "  signature:       valid\n";

ReportCase withAccuracy(std::int64_t nanos, const std::string& text) {
  TSRResult r = passing();
  r.Accuracy = nanos;
  return {"accuracy " + text, r,
          kHead + "  timestamp:       2026-08-11T21:57:39Z  (accuracy ±" + text +
              ")\n"
              "  tsa:             www.freetsa.org\n"
              "  pinned tsa:      chains to pinned www.freetsa.org\n"};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeStampReportTest,
    ::testing::Values(
        ReportCase{"passing, pinned, no anchor", passing(),
                   kHead + "  timestamp:       2026-08-11T21:57:39Z  (accuracy ±1.5s)\n"
                           "  tsa:             www.freetsa.org\n"
                           "  pinned tsa:      chains to pinned www.freetsa.org\n"},
        [] {
          TSRResult r = passing();
          r.PinnedTSAMatched = false;
          r.PinnedTSAName = "";
          r.PinnedRequired = true;
          r.Pass = false;
          r.TrustAnchorPath = "root.pem";
          r.ChainVerified = true;
          r.Errors = {"pinned TSA: unable to get local issuer certificate"};
          return ReportCase{"pinned required but not reached", r,
                            "\nrfc3161:    FAIL\n"
                            "  tsr file:        capture.tsr\n"
                            "  bundle sha256:   0f387c4de6bbb4a8…\n"
                            "  token sha256:    0f387c4de6bbb4a8…  (match)\n"
                            "  signature:       valid\n"
                            "  timestamp:       2026-08-11T21:57:39Z  (accuracy ±1.5s)\n"
                            "  tsa:             www.freetsa.org\n"
                            "  pinned tsa:      no shipped root matched (REQUIRED)\n"
                            "  trust anchor:    root.pem  (chain verified)\n"
                            "  ! pinned TSA: unable to get local issuer certificate\n"};
        }(),
        [] {
          TSRResult r;
          r.TSRPath = "t.tsr";
          r.BundleSHA256 = kDigest;
          r.TrustAnchorPath = "empty.pem";
          r.Errors = {"parse tsr: pkcs7: input data is empty"};
          return ReportCase{"unreadable token, anchor without a check", r,
                            "\nrfc3161:    FAIL\n"
                            "  tsr file:        t.tsr\n"
                            "  bundle sha256:   0f387c4de6bbb4a8…\n"
                            "  token sha256:      (mismatch)\n"
                            "  signature:       unverified\n"
                            "  timestamp:       0001-01-01T00:00:00Z  (accuracy ±0s)\n"
                            "  pinned tsa:      no shipped root matched\n"
                            "  trust anchor:    empty.pem  (chain FAILED: )\n"
                            "  ! parse tsr: pkcs7: input data is empty\n"};
        }(),
        [] {
          TSRResult r = passing();
          r.TokenSHA256 = "00112233445566";
          r.HashesMatch = false;
          r.TSAName = "";
          r.PinnedTSAMatched = false;
          r.SignatureValid = false;
          r.Accuracy = 0;
          r.TrustAnchorPath = "root.pem";
          r.ChainError = "certificate has expired";
          r.Pass = false;
          r.Errors = {"messageImprint mismatch: bundle=" + kDigest + " token=00112233445566",
                      "no TSA certificate embedded in token; cannot verify signature inline",
                      "parse tsr: pkcs7: Message digest mismatch\n\tExpected: AB\n\tActual  : CD"};
          return ReportCase{"short digest, failed chain, entries unchanged", r,
                            "\nrfc3161:    FAIL\n"
                            "  tsr file:        capture.tsr\n"
                            "  bundle sha256:   0f387c4de6bbb4a8…\n"
                            "  token sha256:    00112233445566  (mismatch)\n"
                            "  signature:       unverified\n"
                            "  timestamp:       2026-08-11T21:57:39Z  (accuracy ±0s)\n"
                            "  pinned tsa:      no shipped root matched\n"
                            "  trust anchor:    root.pem  (chain FAILED: certificate has expired)\n"
                            "  ! messageImprint mismatch: bundle=" +
                                kDigest +
                                " token=00112233445566\n"
                                "  ! no TSA certificate embedded in token; cannot verify signature inline\n"
                                "  ! parse tsr: pkcs7: Message digest mismatch\n\tExpected: AB\n\tActual  : CD\n"};
        }(),
        [] {
          TSRResult r = passing();
          r.TSRPath = "evil\x1b[2J.tsr";
          r.TSAName = "name\x07";
          r.PinnedTSAMatched = false;
          r.TrustAnchorPath = "a\rb.pem";
          r.ChainVerified = true;
          return ReportCase{"input values made terminal-safe", r,
                            "\nrfc3161:    PASS\n"
                            "  tsr file:        evil\\x1b[2J.tsr\n"
                            "  bundle sha256:   0f387c4de6bbb4a8…\n"
                            "  token sha256:    0f387c4de6bbb4a8…  (match)\n"
                            "  signature:       valid\n"
                            "  timestamp:       2026-08-11T21:57:39Z  (accuracy ±1.5s)\n"
                            "  tsa:             name\\a\n"
                            "  pinned tsa:      no shipped root matched\n"
                            "  trust anchor:    a\\rb.pem  (chain verified)\n"};
        }(),
        [] {
          TSRResult r = passing();
          r.ChainAtTokenTime = true;
          r.TrustAnchorPath = "root.pem";
          r.ChainVerified = true;
          r.Errors = {"an entry"};
          return ReportCase{"chains checked at token time", r,
                            kHead +
                                "  timestamp:       2026-08-11T21:57:39Z  (accuracy ±1.5s)\n"
                                "  tsa:             www.freetsa.org\n"
                                "  pinned tsa:      chains to pinned www.freetsa.org\n"
                                "  trust anchor:    root.pem  (chain verified)\n"
                                "  chain time:      2026-08-11T21:57:39Z  (token time)\n"
                                "  ! an entry\n"};
        }(),
        [] {
          TSRResult r = passing();
          r.ChainAtTokenTime = true;
          return ReportCase{"chains checked at token time, no anchor", r,
                            kHead +
                                "  timestamp:       2026-08-11T21:57:39Z  (accuracy ±1.5s)\n"
                                "  tsa:             www.freetsa.org\n"
                                "  pinned tsa:      chains to pinned www.freetsa.org\n"
                                "  chain time:      2026-08-11T21:57:39Z  (token time)\n"};
        }(),
        withAccuracy(500000000, "500ms"), withAccuracy(1500000, "1.5ms"), withAccuracy(250000, "250µs"),
        withAccuracy(90000000000, "1m30s"), withAccuracy(3600000000000, "1h0m0s"),
        withAccuracy(3725250000000, "1h2m5.25s"), withAccuracy(-1000, "-1µs")));

TEST(TimeStampReport, JsonKeepsFieldOrderAndFraction) {
  TSRResult r = passing();
  r.Errors = {"a <b> & c"};
  util::JsonWriter w;
  writeJSON(w, r);
  EXPECT_EQ(w.text(),
            "{\"TSRPath\":\"capture.tsr\",\"BundleSHA256\":\"" + kDigest + "\",\"TokenSHA256\":\"" + kDigest +
                "\",\"HashesMatch\":true,\"SignatureValid\":true,\"TimestampUTC\":\"2026-08-11T21:57:39.987654321Z\","
                "\"Accuracy\":1500000000,\"TSAName\":\"www.freetsa.org\",\"TSACertSubject\":\"CN=www.freetsa.org\","
                "\"ChainVerified\":false,\"ChainError\":\"\",\"TrustAnchorPath\":\"\",\"PinnedTSAMatched\":true,"
                "\"PinnedTSAName\":\"www.freetsa.org\",\"PinnedRequired\":false,\"Pass\":true,"
                "\"Errors\":[\"a \\u003cb\\u003e \\u0026 c\"]}");

  r.ChainAtTokenTime = true;
  util::JsonWriter atToken;
  writeJSON(atToken, r);
  EXPECT_EQ(atToken.text(),
            "{\"TSRPath\":\"capture.tsr\",\"BundleSHA256\":\"" + kDigest + "\",\"TokenSHA256\":\"" + kDigest +
                "\",\"HashesMatch\":true,\"SignatureValid\":true,\"TimestampUTC\":\"2026-08-11T21:57:39.987654321Z\","
                "\"Accuracy\":1500000000,\"TSAName\":\"www.freetsa.org\",\"TSACertSubject\":\"CN=www.freetsa.org\","
                "\"ChainVerified\":false,\"ChainError\":\"\",\"TrustAnchorPath\":\"\",\"PinnedTSAMatched\":true,"
                "\"PinnedTSAName\":\"www.freetsa.org\",\"PinnedRequired\":false,"
                "\"ChainCheckedAt\":\"2026-08-11T21:57:39.987654321Z\",\"Pass\":true,"
                "\"Errors\":[\"a \\u003cb\\u003e \\u0026 c\"]}");
}

}  // namespace
}  // namespace morra::verify
