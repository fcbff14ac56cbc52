// The time-stamp check: the record it fills for real and generated tokens,
// trust anchors, the pinned roots, and the file-reading entry point.
#include <gtest/gtest.h>

#include <ctime>

#include "support/e2e.hpp"
#include "support/pki.hpp"
#include "timestamp/rfc3161.hpp"
#include "timestamp/tsr_reader.hpp"
#include "util/hex.hpp"
#include "util/json_writer.hpp"
#include "util/sha256.hpp"

namespace morra::verify {
namespace {

using namespace morra::testing;

std::string real(const std::string& name) { return readTestFile(testData("tsa/" + name)); }
std::string shippedRoot() { return readTestFile(std::string(MORRA_SOURCE_DIR) + "/src/timestamp/roots/freetsa.pem"); }

std::string json(const TSRResult& r) {
  util::JsonWriter w;
  writeJSON(w, r);
  return w.text();
}

TSRResult check(std::string_view bundle, std::string_view tsr, std::string_view anchor = "",
                const std::string& anchorPath = "", bool requirePinned = false, const ChainTime& chainTime = {}) {
  auto r = verifyTSRCore(bundle, tsr, anchor, anchorPath, "t.tsr", requirePinned, chainTime);
  EXPECT_TRUE(r);
  return *r;
}

// Fixed verification times for the real tokens, so that their chain checks
// give the same answer in every year.
constexpr std::int64_t kWhileFreeTSAEcdsaValid = 1788220800;  // 2026-09-01: the ECDSA signer runs 2026-02 to 2040
constexpr std::int64_t kAfterRsaAndIdenTrustEnded = 1780272000;  // 2026-06-01: FreeTSA RSA ended 2026-03, IdenTrust 2026-01
const ChainTime kFreeTSAEcdsaValid{.atTokenTime = false, .fixedUnixSeconds = kWhileFreeTSAEcdsaValid};
const ChainTime kRsaAndIdenTrustEnded{.atTokenTime = false, .fixedUnixSeconds = kAfterRsaAndIdenTrustEnded};

std::int64_t unixOf(const util::Instant& t) { return t.seconds - util::kSecondsToUnixEpoch; }

TEST(TimeStampCheck, RealFreeTSATokenPassesAndChainsToTheShippedRoot) {
  TSRResult r =
      check(real("freetsa-ecdsa-20260811.data"), real("freetsa-ecdsa-20260811-token.tsr"), "", "", false,
            kFreeTSAEcdsaValid);
  EXPECT_EQ(json(r),
            "{\"TSRPath\":\"t.tsr\","
            "\"BundleSHA256\":\"0f387c4de6bbb4a8eb80b4bc1265ae84f360e0ee9b88a05b206cc2b742d93caa\","
            "\"TokenSHA256\":\"0f387c4de6bbb4a8eb80b4bc1265ae84f360e0ee9b88a05b206cc2b742d93caa\","
            "\"HashesMatch\":true,\"SignatureValid\":true,\"TimestampUTC\":\"2026-08-11T21:57:39Z\",\"Accuracy\":0,"
            "\"TSAName\":\"www.freetsa.org\","
            "\"TSACertSubject\":\"CN=www.freetsa.org,OU=TSA,O=Free TSA,L=Wuerzburg,ST=Bayern,C=DE,"
            "1.2.840.113549.1.9.1=#0c15627573696c657a6173406d61696c626f782e6f7267,"
            "2.5.4.13=#136d54686973206365727469666963617465206469676974616c6c79207369676e7320646f63756d656e7473"
            "20616e642074696d65207374616d70207265717565737473206d616465207573696e672074686520667265657473612e6f"
            "7267206f6e6c696e65207365727669636573\","
            "\"ChainVerified\":false,\"ChainError\":\"\",\"TrustAnchorPath\":\"\",\"PinnedTSAMatched\":true,"
            "\"PinnedTSAName\":\"www.freetsa.org\",\"PinnedRequired\":false,\"Pass\":true,\"Errors\":null}");

  // The shipped root as the user's anchor, and the pinned requirement, both hold.
  TSRResult anchored = check(real("freetsa-ecdsa-20260811.data"), real("freetsa-ecdsa-20260811-token.tsr"),
                             shippedRoot(), "freetsa.pem", true, kFreeTSAEcdsaValid);
  EXPECT_TRUE(anchored.Pass);
  EXPECT_TRUE(anchored.ChainVerified);
  EXPECT_TRUE(anchored.Errors.empty());
}

// Every authority's token reads and its signature verifies, whatever its
// signer setup; the imprint is what the authority stamped.
TEST(TimeStampCheck, RealTokensOfSeveralAuthoritiesRead) {
  struct Case {
    const char* token;
    const char* imprint;  // a .data file whose SHA-256 it is, or a .hex file holding it
    const char* tsaName;  // empty: no certificate embedded
  };
  const Case cases[] = {
      {"freetsa-ecdsa-20260811-token.tsr", "freetsa-ecdsa-20260811.data", "www.freetsa.org"},
      {"freetsa-rsa-20240924-resp.tsr", "", "www.freetsa.org"},
      {"freetsa-rsa-20190510-resp-nocerts.tsr", "freetsa-rsa-20190510.digest-sha512.hex", ""},
      {"sigstage-20250509-resp.tsr", "sigstage-20250509.data", "sigstore-tsa"},
      {"sigstage-20250618-resp-nocerts.tsr", "sigstage-20250618.data", ""},
      {"identrust-20250311-resp.tsr", "", "TrustID Timestamp Authority"},
      {"globalsign-aatl-20170201-token.tsr", "globalsign-aatl-20170201.digest-sha256.hex",
       "Globalsign TSA for AATL - SHA256 - G2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    TSRResult r = check("x", real(c.token));
    ASSERT_FALSE(r.TokenSHA256.empty()) << (r.Errors.empty() ? "" : r.Errors[0]);
    EXPECT_EQ(r.SignatureValid, std::string(c.tsaName) != "");
    EXPECT_EQ(r.TSAName, c.tsaName);
    const std::string imprint = c.imprint;
    if (imprint.ends_with(".data")) {
      EXPECT_EQ(r.TokenSHA256, util::sha256Hex(real(imprint)));
    } else if (imprint.ends_with(".hex")) {
      EXPECT_EQ(r.TokenSHA256 + "\n", real(imprint));
    }
  }
}

TEST(TimeStampCheck, SameTokenOverAnotherBundleFailsOnTheImprintOnly) {
  TSRResult r = check("another bundle", real("freetsa-ecdsa-20260811-token.tsr"), "", "", false, kFreeTSAEcdsaValid);
  EXPECT_FALSE(r.Pass);
  EXPECT_TRUE(r.SignatureValid);
  EXPECT_TRUE(r.PinnedTSAMatched);
  EXPECT_EQ(r.Errors,
            std::vector<std::string>{"messageImprint mismatch: bundle=" + util::sha256Hex("another bundle") +
                                     " token=0f387c4de6bbb4a8eb80b4bc1265ae84f360e0ee9b88a05b206cc2b742d93caa"});
}

// The older FreeTSA certificate signs a token whose certificates start with
// the root; everything must concern the signer's certificate, which expired
// in 2026 while the root is valid until 2041.
TEST(TimeStampCheck, SignerCertificateNotFirstAndExpired) {
  TSRResult r = check(real("freetsa-rsa-20240924.data"), real("freetsa-rsa-20240924-resp.tsr"), shippedRoot(),
                      "freetsa.pem", true, kRsaAndIdenTrustEnded);
  EXPECT_EQ(r.TokenSHA256.size(), 128u);  // a SHA-512 imprint never matches
  EXPECT_FALSE(r.HashesMatch);
  EXPECT_TRUE(r.SignatureValid);
  EXPECT_EQ(r.TSAName, "www.freetsa.org");
  EXPECT_TRUE(r.TSACertSubject.starts_with("CN=www.freetsa.org,OU=TSA,O=Free TSA,")) << r.TSACertSubject;
  EXPECT_EQ(r.TimestampUTC, util::instantFromCivil(2024, 9, 24, 12, 57, 35, 0));
  EXPECT_FALSE(r.ChainVerified);
  EXPECT_EQ(r.ChainError, "certificate has expired");
  EXPECT_FALSE(r.PinnedTSAMatched);
  EXPECT_EQ(r.PinnedTSAName, "");
  ASSERT_EQ(r.Errors.size(), 3u);
  EXPECT_TRUE(r.Errors[0].starts_with("messageImprint mismatch: bundle=" +
                                      util::sha256Hex(real("freetsa-rsa-20240924.data")) + " token=c05812f7df5c6430"));
  EXPECT_EQ(r.Errors[1], "cert chain: certificate has expired");
  EXPECT_EQ(r.Errors[2], "pinned TSA: certificate has expired");
}

TEST(TimeStampCheck, TokensWithoutCertificatesNeverPass) {
  const std::string data = real("sigstage-20250618.data");
  TSRResult plain = check(data, real("sigstage-20250618-resp-nocerts.tsr"));
  EXPECT_TRUE(plain.HashesMatch);
  EXPECT_FALSE(plain.SignatureValid);
  EXPECT_FALSE(plain.Pass);
  EXPECT_EQ(plain.TSAName, "");
  EXPECT_EQ(plain.TSACertSubject, "");
  EXPECT_EQ(plain.Accuracy, 1000000000);
  EXPECT_EQ(plain.Errors,
            std::vector<std::string>{"no TSA certificate embedded in token; cannot verify signature inline"});

  // An anchor runs no chain check without certificates; the pinned demand adds its entry.
  TSRResult demanding = check(data, real("sigstage-20250618-resp-nocerts.tsr"),
                              readTestFile(testData("tsa/certs/sigstage-tsa-root.pem")), "root.pem", true);
  EXPECT_FALSE(demanding.ChainVerified);
  EXPECT_EQ(demanding.ChainError, "");
  EXPECT_EQ(demanding.TrustAnchorPath, "root.pem");
  EXPECT_EQ(demanding.Errors,
            (std::vector<std::string>{"no TSA certificate embedded in token; cannot verify signature inline",
                                      "pinned TSA required but token has no embedded certificate"}));
}

TEST(TimeStampCheck, AnUnknownAuthorityPassesUnlessPinnedIsRequired) {
  const std::string data = real("sigstage-20250509.data");
  const std::string token = real("sigstage-20250509-resp.tsr");
  const ChainTime valid{.atTokenTime = false, .fixedUnixSeconds = kWhileFreeTSAEcdsaValid};  // sigstage runs 2025 to 2035
  TSRResult unpinned = check(data, token, "", "", false, valid);
  EXPECT_TRUE(unpinned.Pass);
  EXPECT_FALSE(unpinned.PinnedTSAMatched);
  EXPECT_EQ(unpinned.TSAName, "sigstore-tsa");

  TSRResult required = check(data, token, "", "", true, valid);
  EXPECT_FALSE(required.Pass);
  EXPECT_EQ(required.Errors, std::vector<std::string>{"pinned TSA: unable to get local issuer certificate"});

  // The authority's own root, and its leaf as a trust anchor of its own.
  for (const char* anchor : {"sigstage-tsa-root.pem", "sigstage-tsa-leaf.pem"}) {
    SCOPED_TRACE(anchor);
    TSRResult anchored =
        check(data, token, readTestFile(testData(std::string("tsa/certs/") + anchor)), anchor, false, valid);
    EXPECT_TRUE(anchored.Pass);
    EXPECT_TRUE(anchored.ChainVerified);
  }
}

// Generated tokens over a bundle's bytes, checked against trust anchors.
TEST(TimeStampCheck, TrustAnchors) {
  const auto pki = testPki();
  const std::string bundle = "bundle bytes";
  TokenOptions options;
  options.message = bundle;
  options.chainDER = {pki.intermediate().certDER};
  const std::string token = makeResponse(pki.tsaEcdsa(), options);

  CertOptions unrelatedRoot;
  unrelatedRoot.subject = {{"CN", "Unrelated Root"}};
  unrelatedRoot.key = KeyType::EcP256;
  unrelatedRoot.ca = true;
  unrelatedRoot.extendedKeyUsage = "";
  const std::string unrelated = makeCertificate(unrelatedRoot, nullptr).certPEM();
  std::string withHeaders = pki.root().certPEM();
  withHeaders.insert(withHeaders.find('\n') + 1, "Comment: a header\n\n");
  const std::string neither = "anchor file is neither valid PEM nor DER";

  struct Case {
    const char* label;
    std::string anchor;
    std::string chainError;  // empty: verified (or, for an empty anchor, not checked)
  };
  const Case cases[] = {
      {"root as PEM", pki.root().certPEM(), ""},
      {"root as DER", pki.root().certDER, ""},
      {"intermediate as anchor", pki.intermediate().certPEM(), ""},
      {"unrelated then root", unrelated + pki.root().certPEM(), ""},
      {"unrelated root", unrelated, "unable to get local issuer certificate"},
      {"a block with headers is skipped", withHeaders, neither},
      {"a private key only", "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIA==\n-----END PRIVATE KEY-----\n",
       neither},
      {"random bytes", std::string("\x9c\x01\xff\x00garbage", 11), neither},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TSRResult r = check(bundle, token, c.anchor, "anchor.pem");
    EXPECT_EQ(r.TrustAnchorPath, "anchor.pem");
    EXPECT_EQ(r.ChainError, c.chainError);
    EXPECT_EQ(r.ChainVerified, c.chainError.empty());
    EXPECT_EQ(r.Pass, c.chainError.empty());
    if (c.chainError.empty()) {
      EXPECT_TRUE(r.Errors.empty());
    } else {
      EXPECT_EQ(r.Errors, std::vector<std::string>{"cert chain: " + c.chainError});
    }
  }

  // An anchor file that holds no bytes is no trust anchor: the chain check
  // the user asked for fails instead of being skipped.
  TSRResult empty = check(bundle, token, "", "empty.pem");
  EXPECT_FALSE(empty.Pass);
  EXPECT_FALSE(empty.ChainVerified);
  EXPECT_EQ(empty.ChainError, neither);
  EXPECT_EQ(empty.TrustAnchorPath, "empty.pem");
  EXPECT_EQ(empty.Errors, std::vector<std::string>{"cert chain: " + neither});

  // No anchor named at all: no chain check.
  TSRResult none = check(bundle, token, "", "");
  EXPECT_TRUE(none.Pass);
  EXPECT_FALSE(none.ChainVerified);
  EXPECT_EQ(none.ChainError, "");
  EXPECT_TRUE(none.Errors.empty());
}

// A certificate that chains to the anchor but is not meant for time stamping
// signs no token that passes, however sound its signature.
TEST(TimeStampCheck, OnlyATimeStampingCertificateSignsAPassingToken) {
  const auto pki = testPki();
  TokenOptions options;
  options.message = "bundle";
  options.chainDER = {pki.intermediate().certDER};
  const std::string genuine = tokenOf(makeResponse(pki.tsaEcdsa(), options));
  struct Case {
    const char* label;
    const Identity* signer;
    std::string chainError;
  };
  const Case cases[] = {
      {"the time-stamping authority", &pki.tsaEcdsa(), ""},
      {"a TLS server's key", &pki.tlsServer(), "certificate is not valid for time stamping"},
      {"a key without extended key usage", &pki.noUsage(), "certificate is not valid for time stamping"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string token = resignToken(genuine, *c.signer, {pki.intermediate().certDER});
    TSRResult r = check("bundle", token, pki.root().certPEM(), "root.pem");
    EXPECT_TRUE(r.HashesMatch);
    EXPECT_TRUE(r.SignatureValid);
    EXPECT_EQ(r.ChainError, c.chainError);
    EXPECT_EQ(r.ChainVerified, c.chainError.empty());
    EXPECT_EQ(r.Pass, c.chainError.empty());
    if (c.chainError.empty()) {
      EXPECT_TRUE(r.Errors.empty());
    } else {
      EXPECT_EQ(r.Errors, std::vector<std::string>{"cert chain: " + c.chainError});
    }
  }
}

// A token dated outside its signer's certificate fails, even when both chains
// hold at the current clock.
TEST(TimeStampCheck, GenTimeLiesWithinTheSignersValidity) {
  const auto pki = testPki();
  auto signer = Certificate::parseDER(pki.tsaEcdsa().certDER);
  ASSERT_TRUE(signer);
  const std::int64_t notBefore = signer->notBefore().seconds - util::kSecondsToUnixEpoch;
  const std::int64_t notAfter = signer->notAfter().seconds - util::kSecondsToUnixEpoch;
  struct Case {
    const char* label;
    std::int64_t genTime;
    long micros;
    std::string error;  // empty: passes
  };
  const Case cases[] = {
      {"back-dated to 1999", 915148800, 0, "genTime 1999-01-01T00:00:00Z outside the TSA certificate's validity"},
      {"a second before notBefore", notBefore - 1, 0,
       "genTime " + util::formatRFC3339Seconds(util::instantFromUnix(notBefore - 1, 0)) +
           " outside the TSA certificate's validity"},
      {"at notBefore", notBefore, 0, ""},
      {"at notAfter", notAfter, 0, ""},
      {"half a second after notAfter", notAfter, 500000,
       "genTime " + util::formatRFC3339Nano(util::instantFromUnix(notAfter, 500000000)) +
           " outside the TSA certificate's validity"},
      {"a year ahead", notAfter + 365 * 24 * 3600, 0,
       "genTime " + util::formatRFC3339Seconds(util::instantFromUnix(notAfter + 365 * 24 * 3600, 0)) +
           " outside the TSA certificate's validity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TokenOptions options;
    options.message = "bundle";
    options.chainDER = {pki.intermediate().certDER};
    options.genTimeUnix = c.genTime;
    options.genTimeMicros = c.micros;
    options.precisionDigits = 1;
    TSRResult r = check("bundle", makeResponse(pki.tsaEcdsa(), options), pki.root().certPEM(), "root.pem");
    EXPECT_TRUE(r.HashesMatch);
    EXPECT_TRUE(r.SignatureValid);
    EXPECT_TRUE(r.ChainVerified);  // the chain holds today; the token's date does not
    EXPECT_EQ(r.Pass, c.error.empty());
    if (c.error.empty()) {
      EXPECT_TRUE(r.Errors.empty()) << r.Errors[0];
    } else {
      EXPECT_EQ(r.Errors, std::vector<std::string>{c.error});
    }
  }

  // The entry stands after the imprint's and before the chains'.
  TokenOptions options;
  options.message = "another bundle";
  options.genTimeUnix = 915148800;
  TSRResult r = check("bundle", makeResponse(pki.tsaEcdsa(), options), pki.root().certPEM(), "root.pem", true);
  ASSERT_EQ(r.Errors.size(), 4u);
  EXPECT_TRUE(r.Errors[0].starts_with("messageImprint mismatch: "));
  EXPECT_EQ(r.Errors[1], "genTime 1999-01-01T00:00:00Z outside the TSA certificate's validity");
  EXPECT_EQ(r.Errors[2], "cert chain: unable to get local issuer certificate");
  EXPECT_EQ(r.Errors[3], "pinned TSA: unable to get local issuer certificate");
}

// Every real token's signing certificate carries the time-stamping usage.
TEST(TimeStampCheck, RealSigningCertificatesAreForTimeStamping) {
  struct Case {
    const char* token;
    std::string anchor;  // PEM; empty: the token's last embedded certificate
  };
  const Case cases[] = {
      {"freetsa-ecdsa-20260811-token.tsr", shippedRoot()},
      {"freetsa-rsa-20240924-resp.tsr", shippedRoot()},
      {"sigstage-20250509-resp.tsr", readTestFile(testData("tsa/certs/sigstage-tsa-root.pem"))},
      {"identrust-20250311-resp.tsr", readTestFile(testData("tsa/certs/identrust-commercial-root-ca-1.pem"))},
      {"globalsign-aatl-20170201-token.tsr", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    auto token = readTimeStampToken(real(c.token));
    ASSERT_TRUE(token) << token.error().message;
    std::vector<Certificate> certs{token->certificates[token->signerIndex]};
    for (std::size_t i = 0; i < token->certificates.size(); ++i) {
      if (i != token->signerIndex) certs.push_back(token->certificates[i]);
    }
    const std::string anchor = c.anchor.empty() ? token->certificates.back().der() : c.anchor;
    // At its own genTime every chain holds, the signer's usage included.
    auto chained =
        verifyCertChain(certs, anchor, ChainTime{.atTokenTime = false, .fixedUnixSeconds = unixOf(token->genTime)});
    EXPECT_TRUE(chained) << chained.error().message;
  }
}

// Long-term evidence: two real tokens whose signing certificates have ended
// fail both chains at a later clock and pass them at their own genTime.
TEST(TimeStampCheck, RealTokensOfEndedAuthoritiesChainAtTokenTime) {
  struct Case {
    const char* name;  // NAME-resp.tsr and NAME.data
    std::string anchor;
    bool pinned;  // the chain reaches the shipped root
  };
  const Case cases[] = {
      {"freetsa-rsa-20240924", shippedRoot(), true},
      {"identrust-20250311", readTestFile(testData("tsa/certs/identrust-commercial-root-ca-1.pem")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = real(std::string(c.name) + ".data");
    const std::string token = real(std::string(c.name) + "-resp.tsr");
    // Both tokens stamp a SHA-512 digest, so the imprint never matches; the
    // chain findings are what counts here.
    TSRResult now = check(data, token, c.anchor, "root.pem", c.pinned, kRsaAndIdenTrustEnded);
    EXPECT_FALSE(now.ChainVerified);
    EXPECT_EQ(now.ChainError, "certificate has expired");
    EXPECT_FALSE(now.PinnedTSAMatched);
    EXPECT_FALSE(now.ChainAtTokenTime);
    std::vector<std::string> expected{now.Errors.at(0), "cert chain: certificate has expired"};
    if (c.pinned) expected.push_back("pinned TSA: certificate has expired");
    EXPECT_EQ(now.Errors, expected);
    EXPECT_TRUE(now.Errors[0].starts_with("messageImprint mismatch: "));

    // The token's time wins over any fixed clock.
    for (const ChainTime& atToken : {ChainTime{.atTokenTime = true, .fixedUnixSeconds = std::nullopt},
                                     ChainTime{.atTokenTime = true, .fixedUnixSeconds = kAfterRsaAndIdenTrustEnded}}) {
      TSRResult then = check(data, token, c.anchor, "root.pem", c.pinned, atToken);
      EXPECT_TRUE(then.ChainVerified) << then.ChainError;
      EXPECT_EQ(then.ChainError, "");
      EXPECT_EQ(then.PinnedTSAMatched, c.pinned);
      EXPECT_EQ(then.PinnedTSAName, c.pinned ? "www.freetsa.org" : "");
      EXPECT_TRUE(then.ChainAtTokenTime);
      EXPECT_EQ(then.Errors, std::vector<std::string>{now.Errors[0]});
    }
  }
}

// The switch moves the verification time of both chains to genTime: a chain
// that held then passes although it has expired since, and a chain whose
// issuer did not yet exist then fails although it holds now.
TEST(TimeStampCheck, ChainAtTokenTimeWithTheTestPki) {
  const auto pki = testPki();
  const std::int64_t now = std::time(nullptr);
  // A token stamped at genTime by signer, its signing time dated the same.
  auto stampedAt = [&](const Identity& signer, const std::vector<std::string>& chain, std::int64_t genTime) {
    TokenOptions options;
    options.message = "bundle";
    options.chainDER = chain;
    options.genTimeUnix = genTime;
    return editSignedAttributes(
        tokenOf(makeResponse(signer, options)),
        [&](std::vector<std::string>& attributes) {
          for (std::string& a : attributes) {
            if (attributeType(a) == "1.2.840.113549.1.9.5") a = signingTimeAttribute(genTime);
          }
        },
        &signer);
  };
  // An intermediate made an hour ago, and under it a time-stamping
  // certificate dated from 2020 (longer than its issuer).
  CertOptions lateOptions;
  lateOptions.subject = {{"CN", "Morra Test Late Intermediate"}};
  lateOptions.key = KeyType::EcP256;
  lateOptions.ca = true;
  lateOptions.extendedKeyUsage = "";
  const Identity late = makeCertificate(lateOptions, &pki.root());
  CertOptions earlyOptions;
  earlyOptions.subject = {{"CN", "Morra Test TSA under a late issuer"}};
  earlyOptions.key = KeyType::EcP256;
  earlyOptions.notBeforeUnix = kPkiNotBeforeUnix;
  const Identity early = makeCertificate(earlyOptions, &late);

  const ChainTime clock{};
  const ChainTime tokenTime{.atTokenTime = true, .fixedUnixSeconds = std::nullopt};
  struct Case {
    const char* label;
    std::string token;
    ChainTime time;
    std::string chainError;  // empty: verified
  };
  const std::string expiredThen = stampedAt(pki.tsaExpired(), {pki.intermediate().certDER}, now - 500 * 24 * 3600);
  const std::string beforeIssuer = stampedAt(early, {late.certDER}, now - 100 * 24 * 3600);
  const Case cases[] = {
      {"expired since, by the clock", expiredThen, clock, "certificate has expired"},
      {"expired since, at token time", expiredThen, tokenTime, ""},
      {"issuer younger than the token, by the clock", beforeIssuer, clock, ""},
      {"issuer younger than the token, at token time", beforeIssuer, tokenTime, "certificate is not yet valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TSRResult r = check("bundle", c.token, pki.root().certPEM(), "root.pem", false, c.time);
    EXPECT_TRUE(r.HashesMatch);
    EXPECT_TRUE(r.SignatureValid);
    EXPECT_EQ(r.ChainError, c.chainError);
    EXPECT_EQ(r.ChainVerified, c.chainError.empty());
    EXPECT_EQ(r.Pass, c.chainError.empty());
    EXPECT_EQ(r.ChainAtTokenTime, c.time.atTokenTime);
  }

  // A genTime outside the signer's validity fails whichever time the chains use.
  TokenOptions options;
  options.message = "bundle";
  options.chainDER = {pki.intermediate().certDER};
  options.genTimeUnix = 915148800;  // 1999-01-01
  const std::string backdated = makeResponse(pki.tsaEcdsa(), options);
  const std::string outside = "genTime 1999-01-01T00:00:00Z outside the TSA certificate's validity";
  for (const ChainTime& time : {clock, tokenTime}) {
    SCOPED_TRACE(time.atTokenTime ? "at token time" : "by the clock");
    TSRResult r = check("bundle", backdated, pki.root().certPEM(), "root.pem", false, time);
    EXPECT_FALSE(r.Pass);
    ASSERT_FALSE(r.Errors.empty());
    EXPECT_EQ(r.Errors[0], outside);
  }
}

// Without the switch the record's JSON keeps its form; with it, the chain
// time follows PinnedRequired.
TEST(TimeStampCheck, ChainCheckedAtOnlyInTokenTimeMode) {
  TokenOptions options;
  options.message = "b";
  options.chainDER = {testPki().intermediate().certDER};
  options.genTimeUnix = 1797244800;
  options.genTimeMicros = 500000;
  options.precisionDigits = 1;
  const std::string token = makeResponse(testPki().tsaEcdsa(), options);
  const std::string plain = json(check("b", token));
  EXPECT_EQ(plain.find("ChainCheckedAt"), std::string::npos);
  const std::string atToken = json(check("b", token, "", "", false, ChainTime{.atTokenTime = true, .fixedUnixSeconds = std::nullopt}));
  EXPECT_NE(atToken.find("\"PinnedRequired\":false,\"ChainCheckedAt\":\"2026-12-14T10:40:00.5Z\",\"Pass\":true,"),
            std::string::npos)
      << atToken;
}

// A token made while the certificate was valid reads and matches today, but
// the certificate's chain fails by the current clock.
TEST(TimeStampCheck, ExpiredAuthorityFailsTheChainChecks) {
  const auto pki = testPki();
  TokenOptions options;
  options.message = "bundle";
  options.chainDER = {pki.intermediate().certDER};
  options.genTimeUnix = std::time(nullptr) - 500 * 24 * 3600;
  const std::string backdated = editSignedAttributes(
      tokenOf(makeResponse(pki.tsaExpired(), options)),
      [&](std::vector<std::string>& attributes) {
        for (std::string& a : attributes) {
          if (attributeType(a) == "1.2.840.113549.1.9.5") a = signingTimeAttribute(options.genTimeUnix);
        }
      },
      &pki.tsaExpired());
  TSRResult r = check("bundle", backdated, pki.root().certPEM(), "root.pem", true);
  EXPECT_TRUE(r.HashesMatch);
  EXPECT_TRUE(r.SignatureValid);
  EXPECT_EQ(r.TSAName, "Morra Test Expired TSA");
  EXPECT_EQ(r.Errors, (std::vector<std::string>{"cert chain: certificate has expired",
                                                "pinned TSA: unable to get local issuer certificate"}));
}

TEST(TimeStampCheck, UnreadableTokensLeaveEveryOtherFieldAtItsStart) {
  const std::string bundleHash = util::sha256Hex("b");
  struct Case {
    const char* label;
    std::string tsr;
    std::string error;
  };
  const Case cases[] = {
      {"empty", "", "parse tsr: pkcs7: input data is empty"},
      {"rejection", makeRejection(), "parse tsr: error:068000A8:asn1 encoding routines::wrong tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TSRResult r = check("b", c.tsr, testPki().root().certPEM(), "a.pem", true);
    EXPECT_EQ(json(r), "{\"TSRPath\":\"t.tsr\",\"BundleSHA256\":\"" + bundleHash +
                           "\",\"TokenSHA256\":\"\",\"HashesMatch\":false,\"SignatureValid\":false,"
                           "\"TimestampUTC\":\"0001-01-01T00:00:00Z\",\"Accuracy\":0,\"TSAName\":\"\","
                           "\"TSACertSubject\":\"\",\"ChainVerified\":false,\"ChainError\":\"\","
                           "\"TrustAnchorPath\":\"a.pem\",\"PinnedTSAMatched\":false,\"PinnedTSAName\":\"\","
                           "\"PinnedRequired\":true,\"Pass\":false,\"Errors\":[\"" +
                           c.error + "\"]}");
  }
}

TEST(TimeStampCheck, FractionalSecondsAndAccuracyReachTheRecord) {
  TokenOptions options;
  options.message = "b";
  options.genTimeUnix = 1797244800;
  options.genTimeMicros = 123456;
  options.precisionDigits = 6;
  options.accuracyMillis = 500;
  TSRResult r = check("b", makeResponse(testPki().tsaEcdsa(), options));
  const std::string text = json(r);
  EXPECT_NE(text.find("\"TimestampUTC\":\"2026-12-14T10:40:00.123456Z\",\"Accuracy\":500000000,"), std::string::npos)
      << text;
}

TEST(TimeStampCheck, PackageTokensCarryTheMemberName) {
  auto r = VerifyTSRBytes("b", "", true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->TSRPath, "timestamp.tsr");
  EXPECT_EQ(r->TrustAnchorPath, "");
  EXPECT_TRUE(r->PinnedRequired);
}

TEST(TimeStampCheck, VerifyTSRReadsTheFiles) {
  ScratchDir dir;
  const std::string bundle = dir.write("bundle.zip", real("freetsa-ecdsa-20260811.data"));
  const std::string token = dir.write("t.tsr", real("freetsa-ecdsa-20260811-token.tsr"));
  const std::string anchor = dir.write("root.pem", shippedRoot());
  const std::string missing = (dir.path() / "missing").string();

  auto r = VerifyTSR(bundle, token, anchor, true, kFreeTSAEcdsaValid);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->Pass);
  EXPECT_EQ(r->TSRPath, token);
  EXPECT_EQ(r->TrustAnchorPath, anchor);
  EXPECT_TRUE(r->ChainVerified);

  struct Case {
    std::string bundle, tsr, anchor, error;
  };
  const Case cases[] = {
      {missing, missing, missing, "read bundle: open " + missing + ": no such file or directory"},
      {bundle, missing, missing, "read tsr: open " + missing + ": no such file or directory"},
      {bundle, token, missing, "read anchor: open " + missing + ": no such file or directory"},
  };
  for (const Case& c : cases) {
    auto failed = VerifyTSR(c.bundle, c.tsr, c.anchor, false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, c.error);
  }
}

}  // namespace
}  // namespace morra::verify
