#include "timestamp/rfc3161.hpp"

#include "timestamp/dn_text.hpp"
#include "timestamp/pem.hpp"
#include "timestamp/pinned.hpp"
#include "timestamp/tsr_reader.hpp"
#include "timestamp/x509_chain.hpp"
#include "util/file.hpp"
#include "util/hex.hpp"
#include "util/sha256.hpp"

namespace morra::verify {

namespace {

// The imprint against the bundle's digest, and the token's time.
void checkImprint(TSRResult& result, const TimeStampToken& token) {
  result.TokenSHA256 = util::hexLower(token.imprint);
  result.HashesMatch = result.TokenSHA256 == result.BundleSHA256;
  result.TimestampUTC = token.genTime;
  result.Accuracy = token.accuracy;
  if (!result.HashesMatch) {
    result.Pass = false;
    result.Errors.push_back("messageImprint mismatch: bundle=" + result.BundleSHA256 + " token=" + result.TokenSHA256);
  }
}

// The time the chains are checked at: the token's own when asked, which is
// known only once the token is read.
ChainTime chainCheckTime(const ChainTime& chainTime, const TimeStampToken& token) {
  ChainTime checkAt = chainTime;
  if (chainTime.atTokenTime) {
    checkAt.atTokenTime = false;
    checkAt.fixedUnixSeconds = token.genTime.seconds - util::kSecondsToUnixEpoch;
  }
  return checkAt;
}

// The signer's certificate, which leads the chain, then the token's other
// certificates as intermediates; empty when the token embeds none, which
// fails the check.
std::vector<Certificate> signerChain(TSRResult& result, const TimeStampToken& token) {
  std::vector<Certificate> chain;
  if (token.certificates.empty()) {
    result.SignatureValid = false;
    result.Pass = false;
    result.Errors.push_back("no TSA certificate embedded in token; cannot verify signature inline");
    return chain;
  }
  const Certificate& signer = token.certificates[token.signerIndex];
  result.SignerDER = signer.der();
  result.TSAName = commonNameOf(signer.subject());
  result.TSACertSubject = formatDistinguishedName(signer.subject());
  result.SignatureValid = true;
  chain.push_back(signer);
  for (std::size_t i = 0; i < token.certificates.size(); ++i) {
    if (i != token.signerIndex) chain.push_back(token.certificates[i]);
  }
  // A token can only have been made while its signer's certificate could
  // sign; a chain check at any time cannot vouch for a genTime outside it.
  if (token.genTime < signer.notBefore() || token.genTime > signer.notAfter()) {
    result.Pass = false;
    result.Errors.push_back("genTime " + util::formatRFC3339Nano(token.genTime) +
                            " outside the TSA certificate's validity");
  }
  return chain;
}

// The chain against the anchor the user named. A named anchor is checked
// even when its file holds no bytes: an empty file is no trust anchor, and
// the user asked for a chain check.
void checkAnchorChain(TSRResult& result, const std::vector<Certificate>& chain, std::string_view anchor,
                      const std::string& anchorPath, const ChainTime& checkAt) {
  const bool anchorGiven = !anchor.empty() || !anchorPath.empty();
  if (!anchorGiven || chain.empty()) return;
  if (auto chained = verifyCertChain(chain, anchor, checkAt); chained) {
    result.ChainVerified = true;
  } else {
    result.ChainVerified = false;
    result.ChainError = chained.error().message;
    result.Pass = false;
    result.Errors.push_back("cert chain: " + chained.error().message);
  }
}

// The chain against the roots this program ships; its failure fails the
// check only when a pinned root is required.
void checkPinnedChain(TSRResult& result, const std::vector<Certificate>& chain, bool requirePinned,
                      const ChainTime& checkAt) {
  if (chain.empty()) {
    if (requirePinned) {
      result.Pass = false;
      result.Errors.push_back("pinned TSA required but token has no embedded certificate");
    }
    return;
  }
  if (auto pinned = chainToPinned(chain, checkAt); pinned) {
    result.PinnedTSAMatched = true;
    result.PinnedTSAName = *pinned;
  } else if (requirePinned) {
    result.Pass = false;
    result.Errors.push_back("pinned TSA: " + pinned.error().message);
  }
}

}  // namespace

TSRResult verifyTSRDigest(std::string_view bundleDigest, std::string_view tsr, std::string_view anchor,
                          const std::string& anchorPath, const std::string& tsrName, bool requirePinned,
                          const ChainTime& chainTime) {
  TSRResult result;
  result.BundleSHA256 = util::hexLower(bundleDigest);
  result.TSRPath = tsrName;
  result.TrustAnchorPath = anchorPath;
  result.PinnedRequired = requirePinned;
  result.ChainAtTokenTime = chainTime.atTokenTime;
  result.Pass = true;

  auto token = readTimeStampToken(tsr);
  if (!token) {
    result.Pass = false;
    result.Errors.push_back("parse tsr: " + token.error().message);
    return result;
  }
  checkImprint(result, *token);
  const ChainTime checkAt = chainCheckTime(chainTime, *token);
  const std::vector<Certificate> chain = signerChain(result, *token);
  checkAnchorChain(result, chain, anchor, anchorPath, checkAt);
  checkPinnedChain(result, chain, requirePinned, checkAt);
  return result;
}

Result<std::string> readTokenFile(const std::string& path) {
  auto bytes = util::readFile(path, kMaxTokenBytes);
  if (!bytes) return wrap("read tsr: ", bytes.error());
  return bytes;
}

Result<std::string> readAnchorFile(const std::string& path) {
  // No path means no anchor was asked for. The empty text returned here goes on together with the
  // empty path, which is how verifyTSRDigest tells this case from an anchor file that is empty.
  if (path.empty()) return std::string();
  auto bytes = util::readFile(path, kMaxAnchorBytes);
  if (!bytes) return wrap("read anchor: ", bytes.error());
  return bytes;
}

Result<TSRResult> VerifyTSR(const std::string& bundlePath, const std::string& tsrPath, const std::string& anchorPath,
                            bool requirePinned, const ChainTime& chainTime) {
  // The inputs are read in the order bundle, token, anchor, and the first that fails is the one
  // reported.
  auto digest = util::sha256File(bundlePath);
  if (!digest) return wrap("read bundle: ", digest.error());
  auto tsr = readTokenFile(tsrPath);
  if (!tsr) return Unexpected(std::move(tsr).error());
  auto anchor = readAnchorFile(anchorPath);
  if (!anchor) return Unexpected(std::move(anchor).error());
  return verifyTSRDigest(*digest, *tsr, *anchor, anchorPath, tsrPath, requirePinned, chainTime);
}

Result<TSRResult> VerifyTSRBytes(std::string_view bundle, std::string_view tsr, bool requirePinned,
                                 const ChainTime& chainTime) {
  // No anchor is passed, so only the pinned roots can be matched. The file name is merely a label
  // for TSRPath; nothing is opened.
  return verifyTSRCore(bundle, tsr, {}, "", "timestamp.tsr", requirePinned, chainTime);
}

Result<TSRResult> verifyTSRCore(std::string_view bundle, std::string_view tsr, std::string_view anchor,
                                const std::string& anchorPath, const std::string& tsrName, bool requirePinned,
                                const ChainTime& chainTime) {
  return verifyTSRDigest(util::sha256(bundle), tsr, anchor, anchorPath, tsrName, requirePinned, chainTime);
}

// Accepts an anchor as PEM with one or more certificates or as a single DER certificate. The chain
// itself is dropped, since callers need only the outcome.
Result<void> verifyCertChain(const std::vector<Certificate>& certs, std::string_view anchor, const ChainTime& time) {
  std::vector<Certificate> anchors;
  for (const PemBlock& block : decodePEMBlocks(anchor)) {
    // Other block types, blocks with header lines and certificates that do not parse are passed
    // over, so one usable certificate among them is enough.
    if (block.type != "CERTIFICATE" || block.hasHeaders) continue;
    if (auto cert = Certificate::parseDER(block.bytes)) anchors.push_back(std::move(*cert));
  }
  // DER is tried only when PEM gave nothing. PEM text without a usable certificate and an empty
  // anchor both end up here too, and get the error below when they do not parse.
  if (anchors.empty()) {
    auto cert = Certificate::parseDER(anchor);
    if (!cert) return fail("anchor file is neither valid PEM nor DER");
    anchors.push_back(std::move(*cert));
  }
  auto chain = verifyChain(anchors, certs, time);
  if (!chain) return Unexpected(chain.error());
  return {};
}

}  // namespace morra::verify
