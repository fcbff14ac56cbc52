#include "bundle/token_qualification.hpp"

#include "timestamp/certificate.hpp"
#include "trust/qualify.hpp"

namespace morra::verify {
namespace {

Qualification notChecked(Qualification::Why why, std::string reason) {
  Qualification q;
  q.answer = Qualification::Answer::NotChecked;
  q.why = why;
  q.reason = std::move(reason);
  return q;
}

// The token's signature verified under its signer's certificate, that
// certificate could sign at genTime, and a trust anchor the user named (if
// any) was reached. The pinned roots are not asked: the lists stand in for
// them here.
bool tokenStands(const TSRResult& result) {
  if (!result.SignatureValid || result.SignerDER.empty()) return false;
  if (!result.TrustAnchorPath.empty() && !result.ChainVerified) return false;
  auto signer = Certificate::parseDER(result.SignerDER);
  if (!signer) return false;
  return result.TimestampUTC >= signer->notBefore() && result.TimestampUTC <= signer->notAfter();
}

}  // namespace

void qualifyCheckedToken(TSRResult& result, const trust::TrustedLists* lists, bool required) {
  if (lists == nullptr && !required) return;
  Qualification q;
  if (lists == nullptr) {
    q = notChecked(Qualification::Why::NoTrustedLists, "no --trusted-lists");
  } else if (!tokenStands(result)) {
    q.answer = Qualification::Answer::No;
    q.why = Qualification::Why::ChainNotVerified;
    q.reason = "the token's chain did not verify";
  } else {
    q = trust::qualifyToken(*lists, result.SignerDER, result.TimestampUTC);
  }
  if (required && q.answer != Qualification::Answer::Yes) {
    result.Pass = false;
    result.Errors.push_back("qualified: " + qualificationText(q));
  }
  result.Qualified = std::move(q);
}

void qualifyMissingToken(TSRResult& result, const trust::TrustedLists* lists, bool required) {
  if (lists == nullptr && !required) return;
  result.Qualified = notChecked(Qualification::Why::NoToken, "no time-stamp token");
}

}  // namespace morra::verify
