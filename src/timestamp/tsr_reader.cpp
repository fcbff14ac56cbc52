#include "timestamp/tsr_reader.hpp"

#include <algorithm>
#include <climits>
#include <deque>
#include <optional>
#include <string>

#include "common/input_bounds.hpp"
#include "timestamp/asn1_time.hpp"
#include "timestamp/der.hpp"
#include "timestamp/signed_data.hpp"
#include "timestamp/signer_verify.hpp"
#include "util/openssl.hpp"
#include "util/quote.hpp"

namespace morra::verify {
namespace {

// Hash algorithms a message imprint may name (RFC 3161 2.4.1 leaves the
// choice to the authority; these are the ones this program accepts).
bool isAcceptedImprintHash(std::string_view oid) {
  return oid == "1.3.14.3.2.26" || oid == "2.16.840.1.101.3.4.2.1" || oid == "2.16.840.1.101.3.4.2.2" ||
         oid == "2.16.840.1.101.3.4.2.3";
}

std::string_view bytesOf(const ASN1_STRING* s) {
  return std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                          static_cast<std::size_t>(ASN1_STRING_length(s)));
}

// The sum of an Accuracy's parts in nanoseconds (RFC 3161 2.4.2); absent parts count as zero.
Result<std::int64_t> accuracyOf(const TS_ACCURACY* accuracy) {
  if (accuracy == nullptr) return std::int64_t{0};
  struct Part {
    const ASN1_INTEGER* value;
    std::int64_t nanos;
  };
  const Part parts[] = {{TS_ACCURACY_get_seconds(accuracy), 1000000000},
                        {TS_ACCURACY_get_millis(accuracy), 1000000},
                        {TS_ACCURACY_get_micros(accuracy), 1000}};
  std::int64_t total = 0;
  for (const Part& part : parts) {
    if (part.value == nullptr) continue;
    std::int64_t value = 0;
    std::int64_t scaled = 0;
    if (ASN1_INTEGER_get_int64(&value, part.value) != 1 || __builtin_mul_overflow(value, part.nanos, &scaled) ||
        __builtin_add_overflow(total, scaled, &total)) {
      ERR_clear_error();
      return fail("tstinfo: accuracy out of range");
    }
  }
  return total;
}

// TSTInfo (RFC 3161 2.4.2), decoded by OpenSSL.
Result<TimeStampToken> decodeTSTInfo(std::string_view content) {
  if (content.size() > static_cast<std::size_t>(LONG_MAX)) return fail("tstinfo: too large");
  ERR_clear_error();
  const auto* p = reinterpret_cast<const unsigned char*>(content.data());
  util::TsTstInfoPtr info(d2i_TS_TST_INFO(nullptr, &p, static_cast<long>(content.size())));
  if (!info) return fail(util::drainOpenSSLErrors("tstinfo: malformed TSTInfo"));
  if (p != reinterpret_cast<const unsigned char*>(content.data()) + content.size()) {
    return fail("tstinfo: trailing data");
  }
  TimeStampToken token;
  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());  // borrowed from info
  const ASN1_OCTET_STRING* message = TS_MSG_IMPRINT_get_msg(imprint);
  if (message == nullptr || ASN1_STRING_length(message) == 0) {
    return fail("Time-Stamp response contains no hashed message");
  }
  const ASN1_OBJECT* algorithm = nullptr;
  X509_ALGOR_get0(&algorithm, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(imprint));
  auto oid =
      der::oidText(std::string_view(reinterpret_cast<const char*>(OBJ_get0_data(algorithm)), OBJ_length(algorithm)));
  if (!oid || !isAcceptedImprintHash(*oid)) return fail("Time-Stamp response uses unknown hash function");
  token.imprint = std::string(bytesOf(message));

  const ASN1_GENERALIZEDTIME* genTime = TS_TST_INFO_get_time(info.get());
  auto when = genTime == nullptr ? std::nullopt : parseGeneralizedTime(bytesOf(genTime));
  if (!when) return fail("tstinfo: malformed genTime");
  token.genTime = *when;

  auto accuracy = accuracyOf(TS_TST_INFO_get_accuracy(info.get()));
  if (!accuracy) return Unexpected(accuracy.error());
  token.accuracy = *accuracy;
  return token;
}

// The certificates and SignerInfos of a token (its DER, when it reads as
// one) within their bounds: judged before OpenSSL's decoder builds every one
// of them. A token that does not read here is left to the decoder.
Result<void> checkCounts(const Result<std::string>& der) {
  if (!der) return {};
  auto signedData = parseSignedData(*der);
  if (!signedData) return {};
  if (signedData->certificates.size() > kMaxCertificatesPerToken) {
    return fail("pkcs7: more than " + std::to_string(kMaxCertificatesPerToken) + " certificates");
  }
  if (signedData->signers.size() > kMaxSignersPerToken) {
    return fail("pkcs7: more than " + std::to_string(kMaxSignersPerToken) + " signers");
  }
  return {};
}

// The token of a TimeStampResp over its bounds, as the token's own error;
// nothing for any other bytes.
std::optional<Error> responseTokenOverBounds(std::string_view bytes) {
  auto response = der::readSingle(bytes);
  if (!response || response->tag() != der::kSequence) return std::nullopt;
  der::Reader fields(response->content);
  if (!fields.expect(der::kSequence)) return std::nullopt;
  auto token = fields.expect(der::kSequence);
  if (!token) return std::nullopt;
  if (auto counted = checkCounts(der::normaliseBER(token->whole)); !counted) return counted.error();
  return std::nullopt;
}

// OpenSSL's judgement of a token's encoding spends most of its time decoding
// the certificates the token carries, and an archive's tokens carry the same
// ones input after input. The certificates field decodes on its own, whatever
// lies around it: a field whose bytes OpenSSL accepted before can be taken
// out of the ContentInfo it judges, and the rest decodes exactly when the
// whole does. Each thread keeps the last few fields it saw accepted.
constexpr std::size_t kRecentCertificateFields = 4;
constexpr std::size_t kMaxRememberedFieldBytes = 64 << 10;
thread_local std::deque<std::string> acceptedCertificateFields;

// The ContentInfo of a DER token with its certificates field taken out, and
// that field; none when the token has no such field or is not laid out as
//   SEQUENCE { OID, [0] { SEQUENCE { version, digestAlgorithms, encapContentInfo, [0] certificates, ... } } }
struct WithoutCertificates {
  std::string contentInfo;
  std::string_view field;
};
std::optional<WithoutCertificates> takeOutCertificates(std::string_view token) {
  auto outer = der::readSingle(token);
  if (!outer || outer->tag() != der::kSequence) return std::nullopt;
  der::Reader infoFields(outer->content);
  auto type = infoFields.expect(der::kOid);
  if (!type) return std::nullopt;
  auto wrapper = infoFields.expect(der::kContext0);
  if (!wrapper || !infoFields.empty()) return std::nullopt;
  auto signedData = der::readSingle(wrapper->content);
  if (!signedData || signedData->tag() != der::kSequence) return std::nullopt;
  der::Reader fields(signedData->content);
  for (int skipped = 0; skipped < 3; ++skipped) {
    if (!fields.next()) return std::nullopt;
  }
  if (fields.peekTag() != der::kContext0) return std::nullopt;
  auto certificates = fields.next();
  if (!certificates) return std::nullopt;
  const std::string_view content = signedData->content;
  const std::size_t at = static_cast<std::size_t>(certificates->whole.data() - content.data());
  std::string rest = std::string(content.substr(0, at)) + std::string(content.substr(at + certificates->whole.size()));
  return WithoutCertificates{
      der::encode(der::kSequence, std::string(type->whole) +
                                      der::encode(der::kContext0, der::encode(der::kSequence, rest))),
      certificates->whole};
}

// Decodes bytes as one CMS ContentInfo with OpenSSL: its message when that
// fails or bytes follow.
Result<void> decodeContentInfo(std::string_view bytes) {
  ERR_clear_error();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  util::CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(bytes.size())));
  if (!cms) return fail(util::drainOpenSSLErrors("pkcs7: malformed ContentInfo"));
  if (p != reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size()) {
    return fail("asn1: syntax error: trailing data");
  }
  return {};
}

// OpenSSL's decoder judges the encoding first, so that a malformed token is
// reported in its words; BER is accepted there. der is the token normalised.
Result<void> judgeEncoding(std::string_view bytes, const Result<std::string>& der) {
  std::optional<WithoutCertificates> split;
  if (der && *der == bytes) split = takeOutCertificates(bytes);
  auto& accepted = acceptedCertificateFields;
  if (split && std::find(accepted.begin(), accepted.end(), split->field) != accepted.end() &&
      decodeContentInfo(split->contentInfo)) {
    return {};
  }
  MORRA_TRY(decodeContentInfo(bytes));
  if (split && split->field.size() <= kMaxRememberedFieldBytes &&
      std::find(accepted.begin(), accepted.end(), split->field) == accepted.end()) {
    accepted.emplace_front(split->field);
    if (accepted.size() > kRecentCertificateFields) accepted.pop_back();
  }
  return {};
}

}  // namespace

Result<TimeStampToken> readTimeStampToken(std::string_view bytes) {
  if (auto response = readTimeStampResponse(bytes)) return response;
  // A response whose token is over a bound says so, rather than what the
  // same bytes make as a bare token.
  if (auto over = responseTokenOverBounds(bytes)) return Unexpected(std::move(*over));
  return readBareToken(bytes);
}

Result<TimeStampToken> readTimeStampResponse(std::string_view bytes) {
  auto response = der::readSingle(bytes);
  if (!response) return Unexpected(response.error());
  if (response->tag() != der::kSequence) return fail("tsr: not a TimeStampResp");
  der::Reader fields(response->content);
  auto statusInfo = fields.expect(der::kSequence);
  if (!statusInfo) return Unexpected(statusInfo.error());
  der::Reader statusFields(statusInfo->content);
  auto status = statusFields.expect(der::kInteger);
  if (!status) return Unexpected(status.error());
  for (std::uint8_t optional : {der::kSequence, der::kBitString}) {
    if (statusFields.peekTag() != optional) continue;
    auto skipped = statusFields.next();
    if (!skipped) return Unexpected(skipped.error());
  }
  if (!statusFields.empty()) return fail("tsr: malformed PKIStatusInfo");
  // Only 0 (granted) carries a usable token; 1 (granted with modifications)
  // is refused as well. The single content byte 00 is the only DER zero.
  if (status->content != std::string_view("\0", 1)) return fail("tsr: status not granted");
  if (fields.empty()) return fail("tsr: granted response without a token");
  auto token = fields.expect(der::kSequence);
  if (!token) return Unexpected(token.error());
  if (!fields.empty()) return fail("tsr: trailing data in TimeStampResp");
  return readBareToken(token->whole);
}

Result<TimeStampToken> readBareToken(std::string_view bytes) {
  if (bytes.empty()) return fail("pkcs7: input data is empty");
  if (bytes.size() > static_cast<std::size_t>(LONG_MAX)) return fail("pkcs7: input too large");
  auto der = der::normaliseBER(bytes);
  MORRA_TRY(checkCounts(der));
  MORRA_TRY(judgeEncoding(bytes, der));

  if (!der) return Unexpected(der.error());
  auto signedData = parseSignedData(*der);
  if (!signedData) return Unexpected(signedData.error());
  // A signature over anything but a TSTInfo is no time-stamp, however its
  // content happens to decode.
  if (signedData->contentType != kOidTSTInfo) {
    return fail("tstinfo: encapsulated content type " + util::quote(signedData->contentType) + " is not id-ct-TSTInfo");
  }

  std::vector<Certificate> certificates;
  for (std::string_view encoding : signedData->certificates) {
    auto cert = Certificate::parseDER(encoding);
    if (!cert) return Unexpected(cert.error());
    certificates.push_back(std::move(*cert));
  }
  std::size_t signerIndex = 0;
  if (!certificates.empty()) {
    auto index = verifySigners(*signedData, certificates);
    if (!index) return Unexpected(index.error());
    signerIndex = *index;
  }
  if (!signedData->hasContent) return fail("tstinfo: token carries no TSTInfo");
  auto token = decodeTSTInfo(signedData->content);
  if (!token) return Unexpected(token.error());
  token->tstInfo = std::string(signedData->content);
  token->certificates = std::move(certificates);
  token->signerIndex = signerIndex;
  return token;
}

}  // namespace morra::verify
