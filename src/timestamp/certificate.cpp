#include "timestamp/certificate.hpp"

#include <algorithm>
#include <ctime>
#include <deque>
#include <optional>

#include "timestamp/certificate_handle.hpp"
#include "timestamp/der.hpp"

namespace morra::verify {
namespace {

util::Instant instantOf(const ASN1_TIME* t) {
  std::tm tm{};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return util::Instant{};
  return util::instantFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0);
}

// The attributes as they stand in the name's encoding:
//   Name ::= SEQUENCE OF SET OF SEQUENCE { type OBJECT IDENTIFIER, value ANY }
// none when the encoding is not plain DER.
std::optional<std::vector<NameAttribute>> walkName(std::string_view encoding) {
  auto name = der::readSingle(encoding);
  if (!name || name->tag() != der::kSequence) return std::nullopt;
  std::vector<NameAttribute> out;
  der::Reader rdns(name->content);
  while (!rdns.empty()) {
    auto rdn = rdns.expect(der::kSet);
    if (!rdn) return std::nullopt;
    der::Reader atvs(rdn->content);
    while (!atvs.empty()) {
      auto atv = atvs.expect(der::kSequence);
      if (!atv) return std::nullopt;
      der::Reader fields(atv->content);
      auto type = fields.expect(der::kOid);
      if (!type) return std::nullopt;
      auto value = fields.next();
      if (!value || !fields.empty() || value->identifier.size() != 1) return std::nullopt;
      auto oid = der::oidText(type->content);
      if (!oid) return std::nullopt;
      out.push_back(NameAttribute{*oid, value->tag(), std::string(value->content)});
    }
  }
  return out;
}

std::vector<NameAttribute> attributesOf(const X509_NAME* name) {
  unsigned char* encoded = nullptr;
  int length = i2d_X509_NAME(name, &encoded);
  if (length > 0) {
    auto walked = walkName(std::string_view(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length)));
    OPENSSL_free(encoded);
    if (walked) return *walked;
  }
  ERR_clear_error();
  // A name that is not plain DER: OpenSSL's decoded entries stand in.
  std::vector<NameAttribute> out;
  const int count = X509_NAME_entry_count(name);
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);  // borrowed
    const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
    NameAttribute attribute;
    std::string_view oidBytes(reinterpret_cast<const char*>(OBJ_get0_data(object)), OBJ_length(object));
    auto oid = der::oidText(oidBytes);
    attribute.oid = oid ? *oid : std::string();
    attribute.tag = ASN1_STRING_type(data);
    attribute.value.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                           static_cast<std::size_t>(ASN1_STRING_length(data)));
    out.push_back(std::move(attribute));
  }
  return out;
}

// An archive's tokens carry the same few certificates input after input,
// and OpenSSL takes longer to decode one than the rest of a small input's
// checks take. Each thread keeps the last few certificates it parsed; the
// same bytes share the parsed certificate, which nothing changes.
constexpr std::size_t kRecentCertificates = 8;
// Real certificates take a few kilobytes; a larger one is not kept, so that
// what a thread keeps stays small whatever the tokens hold.
constexpr std::size_t kMaxKeptCertificateBytes = 64 << 10;
thread_local std::deque<std::shared_ptr<const CertificateData>> recentCertificates;

}  // namespace

Result<Certificate> Certificate::parseDER(std::string_view der) {
  auto& recent = recentCertificates;
  auto seen = std::find_if(recent.begin(), recent.end(), [der](const auto& data) { return data->der == der; });
  if (seen != recent.end()) {
    std::shared_ptr<const CertificateData> data = *seen;
    recent.erase(seen);
    recent.push_front(data);
    return Certificate(std::move(data));
  }
  ERR_clear_error();
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  util::X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!x509) return fail(util::drainOpenSSLErrors("x509: malformed certificate"));
  if (p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return fail("x509: trailing data");
  auto data = std::make_shared<CertificateData>();
  data->der.assign(der);
  data->subject = attributesOf(X509_get_subject_name(x509.get()));
  data->notBefore = instantOf(X509_get0_notBefore(x509.get()));
  data->notAfter = instantOf(X509_get0_notAfter(x509.get()));
  data->x509 = std::move(x509);
  if (der.size() <= kMaxKeptCertificateBytes) {
    recent.push_front(data);
    if (recent.size() > kRecentCertificates) recent.pop_back();
  }
  return Certificate(std::move(data));
}

const std::string& Certificate::der() const { return data_->der; }
const std::vector<NameAttribute>& Certificate::subject() const { return data_->subject; }
util::Instant Certificate::notBefore() const { return data_->notBefore; }
util::Instant Certificate::notAfter() const { return data_->notAfter; }

}  // namespace morra::verify
