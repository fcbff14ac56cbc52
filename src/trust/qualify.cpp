#include "trust/qualify.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "timestamp/certificate.hpp"
#include "timestamp/certificate_handle.hpp"
#include "util/openssl.hpp"

namespace morra::trust {
namespace {

using Why = Qualification::Why;

constexpr const char* kNotListed = "not on any list given";

// Whether identity vouches for signer: the same certificate, or signer's
// issuer (its name is identity's subject and signer's signature verifies
// under identity's key). Lists name either each time-stamping unit's
// certificate or the CA certificate that issues them.
bool vouchesFor(const std::string& identityDer, const verify::Certificate& signer) {
  if (identityDer == signer.der()) return true;
  auto identity = verify::Certificate::parseDER(identityDer);
  if (!identity) return false;
  X509* issuer = verify::x509Of(*identity);  // borrowed from identity
  X509* subject = verify::x509Of(signer);    // borrowed from signer
  if (X509_NAME_cmp(X509_get_subject_name(issuer), X509_get_issuer_name(subject)) != 0) return false;
  EVP_PKEY* key = X509_get0_pubkey(issuer);  // borrowed from issuer
  const bool verified = key != nullptr && X509_verify(subject, key) == 1;
  // A failed check leaves its reasons on the queue; they are no error here.
  ERR_clear_error();
  return verified;
}

// The history's periods ordered by their start, the list's order kept
// among equal starts.
std::vector<const ServicePeriod*> byStart(const TrustService& service) {
  std::vector<const ServicePeriod*> periods;
  for (const ServicePeriod& period : service.history) periods.push_back(&period);
  std::stable_sort(periods.begin(), periods.end(),
                   [](const ServicePeriod* a, const ServicePeriod* b) { return a->from < b->from; });
  return periods;
}

bool grantedQtst(const ServicePeriod& period) { return period.type == kQtstType && period.status == kGrantedStatus; }

// The last part of a status URI ("withdrawn"); the URI itself when it has
// no path.
std::string shortStatus(const std::string& uri) {
  const std::size_t slash = uri.rfind('/');
  return slash == std::string::npos || slash + 1 == uri.size() ? uri : uri.substr(slash + 1);
}

// A type URI after its "Svctype/" ("TSA/TSS-QC", "CA/QC"); else the last
// part, as for a status.
std::string shortType(const std::string& uri) {
  static constexpr std::string_view kMarker = "/Svctype/";
  const std::size_t at = uri.find(kMarker);
  if (at != std::string::npos && at + kMarker.size() < uri.size()) return uri.substr(at + kMarker.size());
  return shortStatus(uri);
}

Qualification no(Why why, std::string reason, std::string detail = {}) {
  Qualification q;
  q.answer = Qualification::Answer::No;
  q.why = why;
  q.reason = std::move(reason);
  q.detail = std::move(detail);
  return q;
}

// What one service that names the signer says of genTime; none when its
// history says nothing of that time.
std::optional<Qualification> serviceAnswer(const TrustService& service, util::Instant genTime,
                                           util::Instant eidasStart) {
  const std::vector<const ServicePeriod*> periods = byStart(service);
  std::size_t inForce = periods.size();
  for (std::size_t i = 0; i < periods.size(); ++i) {
    if (periods[i]->from <= genTime) inForce = i;
  }
  if (inForce == periods.size()) return std::nullopt;
  const ServicePeriod& period = *periods[inForce];
  if (!service.listVerified) return no(Why::ListNotVerified, "the list's signature did not verify");
  if (genTime < eidasStart) return no(Why::BeforeEidas, "made before 1 July 2016, when eIDAS began to apply");
  if (period.type != kQtstType) {
    const std::string type = shortType(period.type);
    return no(Why::NotQtst,
              "the service was of type " + type + " at the token's time, not a qualified time-stamping service (QTST)",
              type);
  }
  if (period.status != kGrantedStatus) {
    const std::string status = shortStatus(period.status);
    return no(Why::NotGranted, "status " + status + " at the token's time", status);
  }
  std::size_t runStart = inForce;
  while (runStart > 0 && grantedQtst(*periods[runStart - 1])) --runStart;
  Qualification yes;
  yes.answer = Qualification::Answer::Yes;
  yes.provider = service.provider;
  yes.territory = service.territory;
  yes.service = service.name;
  yes.grantedSince = periods[runStart]->from;
  return yes;
}

}  // namespace

Qualification qualifyToken(const TrustedLists& lists, std::string_view signerDer, util::Instant genTime) {
  const util::Instant eidasStart = util::instantFromUnix(kEidasStartUnix, 0);
  auto signer = verify::Certificate::parseDER(signerDer);
  if (!signer) return no(Why::NotListed, kNotListed);
  std::optional<Qualification> firstNo;
  for (const TrustService& service : lists.services) {
    const bool names = std::any_of(service.certificates.begin(), service.certificates.end(),
                                   [&](const std::string& der) { return vouchesFor(der, *signer); });
    if (!names) continue;
    std::optional<Qualification> answer = serviceAnswer(service, genTime, eidasStart);
    if (!answer) continue;
    if (answer->answer == Qualification::Answer::Yes) return std::move(*answer);
    if (!firstNo) firstNo = std::move(answer);
  }
  if (firstNo) return std::move(*firstNo);
  return no(Why::NotListed, kNotListed);
}

}  // namespace morra::trust
