#pragma once
// The check of an RFC 3161 time-stamp token against a bundle's bytes, and the
// time-stamp section of the report.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/input_bounds.hpp"
#include "timestamp/certificate.hpp"
#include "timestamp/qualification.hpp"
#include "timestamp/x509_chain.hpp"
#include "util/error.hpp"
#include "util/time.hpp"

namespace morra::util {
class JsonWriter;
}

namespace morra::verify {


struct TSRResult {
  std::string TSRPath;
  std::string BundleSHA256;
  std::string TokenSHA256;  // the token's message imprint in hex; empty when unreadable
  bool HashesMatch = false;
  bool SignatureValid = false;
  util::Instant TimestampUTC;  // zero when the token could not be read
  std::int64_t Accuracy = 0;   // nanoseconds
  std::string TSAName;
  std::string TSACertSubject;
  bool ChainVerified = false;
  std::string ChainError;
  std::string TrustAnchorPath;
  bool PinnedTSAMatched = false;
  std::string PinnedTSAName;
  bool PinnedRequired = false;
  // The chains were checked at the token's genTime (ChainTime::atTokenTime)
  // rather than at the current clock. Only then do the report and the JSON
  // object say so (a "chain time" line, the key "ChainCheckedAt").
  bool ChainAtTokenTime = false;
  // The DER of the signer's certificate (the one the first ESSCertID names);
  // empty when the token could not be read or embeds none. Not reported.
  std::string SignerDER;
  // Whether the token is a qualified electronic time stamp, set only when
  // trusted lists were given or a qualification demanded (the evidence
  // pipeline): only then do the reports show it, so that every other run
  // keeps every byte.
  std::optional<Qualification> Qualified;
  bool Pass = false;
  std::vector<std::string> Errors;  // in the order the checks ran
};

// chainTime, in every entry point below, says when both chain checks (the
// anchor's and the pinned roots') are made: by default at the current clock;
// with atTokenTime at the token's genTime. The rule that genTime lies within
// the signer's certificate holds whatever chainTime says.

// The files a token check reads, as every caller reads them: a regular file
// (util::readFile) within the bound of its kind. Errors: "read tsr: ...",
// "read anchor: ..."; an empty anchor path is no anchor, empty bytes.
Result<std::string> readTokenFile(const std::string& path);
Result<std::string> readAnchorFile(const std::string& path);

// Hashes the bundle file as a stream, never held in memory whole ("read
// bundle: ..."), reads the token and the anchor (readTokenFile,
// readAnchorFile) and runs verifyTSRDigest with tsrPath as the token's name.
Result<TSRResult> VerifyTSR(const std::string& bundlePath, const std::string& tsrPath, const std::string& anchorPath,
                            bool requirePinned, const ChainTime& chainTime = {});
// The check of a token taken from an evidence package: verifyTSRCore with
// no trust anchor, the token named "timestamp.tsr".
Result<TSRResult> VerifyTSRBytes(std::string_view bundle, std::string_view tsr, bool requirePinned,
                                 const ChainTime& chainTime = {});
// The check proper; every finding goes into the result, and the error is
// never set. Errors come in this order: "parse tsr: ..." alone, or else the
// imprint mismatch, the missing certificate, "genTime %s outside the TSA
// certificate's validity" (the signer's notBefore to notAfter, whatever the
// chains say), "cert chain: ...", "pinned TSA: ...". The chain check against the anchor runs when an anchor is named
// (anchorPath) or given (anchor bytes), so an empty anchor file fails it.
Result<TSRResult> verifyTSRCore(std::string_view bundle, std::string_view tsr, std::string_view anchor,
                                const std::string& anchorPath, const std::string& tsrName, bool requirePinned,
                                const ChainTime& chainTime = {});

// verifyTSRCore over the bundle's SHA-256 digest (32 bytes) instead of its
// bytes, for a caller that has hashed the bundle once for every check.
TSRResult verifyTSRDigest(std::string_view bundleDigest, std::string_view tsr, std::string_view anchor,
                          const std::string& anchorPath, const std::string& tsrName, bool requirePinned,
                          const ChainTime& chainTime = {});

// Verifies certs[0] (the authority's certificate; the others are offered as
// intermediates) against the trust anchors of an anchor file: its PEM
// "CERTIFICATE" blocks without headers, or else the whole file as one DER
// certificate ("anchor file is neither valid PEM nor DER" when neither, an
// empty anchor included).
// Otherwise the error is the chain builder's message (verifyChain's). The
// chain is checked at time.fixedUnixSeconds, else at the current clock.
// certs must not be empty.
Result<void> verifyCertChain(const std::vector<Certificate>& certs, std::string_view anchor,
                             const ChainTime& time = {});

// The qualification as the English reports put it after "qualified: ":
// "yes — PROVIDER (TERRITORY), SERVICE, granted since YYYY-MM-DD",
// "no — REASON", "not checked (REASON)". Texts from the lists are given as
// they are; callers make them safe for their output.
std::string qualificationText(const Qualification& q);

// The time-stamp section of the human report; begins with a line feed.
std::string FormatHumanReport(const TSRResult& result);
// Writes the result as the "rfc3161" member's JSON object.
void writeJSON(util::JsonWriter& json, const TSRResult& result);

}  // namespace morra::verify
