#pragma once
// Throw-away EU trusted lists for tests: a list of trusted lists (LOTL) and
// national lists as ETSI TS 119 612 XML text, signed the way the real lists
// are (one enveloped XMLDSig signature as the root's last child, exclusive
// canonicalisation, SHA-256, a reference to the whole document and one to
// the XAdES SignedProperties in the signature's Object, the signer's
// certificate in KeyInfo/X509Data), with xmlsec's signing API and keys of
// the throw-away PKI (support/pki.hpp).
//
//   Identity lotlSigner = makeCertificate({{{"CN", "Test LOTL signer"}}, ...}, nullptr);
//   Identity nlSigner = ...;
//   std::string lotl = signTrustedList(lotlXml({.pointers = {{"NL", {nlSigner.certDER}}}}), lotlSigner);
//   TlService qtst{.name = "Test TSA", .certificatesDer = {testPki().tsaRsa().certDER}};
//   std::string nl = signTrustedList(nationalListXml({.territory = "NL",
//                                                     .providers = {{"Test Provider", {qtst}}}}), nlSigner);
//
// Then write both into a folder and pass it with --trusted-lists, giving the
// LOTL signer's certificate with --lotl-signer (or to readTrustedLists).
// The signed text can be changed afterwards to make attacks (a second list,
// a service hidden in the signature's Object): the signature covers what
// the real lists' signatures cover, so such changes behave as on a real list.
#include <optional>
#include <string>
#include <vector>

#include "support/pki.hpp"

namespace morra::testing {

inline constexpr const char* kTlQtst = "http://uri.etsi.org/TrstSvc/Svctype/TSA/QTST";
inline constexpr const char* kTlGranted = "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/granted";
inline constexpr const char* kTlWithdrawn = "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/withdrawn";

// One period of a service: its type and status from `from` (xsd:dateTime, UTC) on.
struct TlPeriod {
  std::string type = kTlQtst;
  std::string status = kTlGranted;
  std::string from = "2019-01-01T00:00:00Z";
  std::vector<std::string> certificatesDer;  // the period's ServiceDigitalIdentity
};

struct TlService {
  std::string name;                          // ServiceName/Name xml:lang="en"
  std::vector<std::string> certificatesDer;  // of the current ServiceInformation
  std::string type = kTlQtst;                // the current period
  std::string status = kTlGranted;
  std::string from = "2019-01-01T00:00:00Z";
  std::vector<TlPeriod> history;  // ServiceHistoryInstance elements, written in this order
};

struct TlProvider {
  std::string name;  // TSPName/Name xml:lang="en"
  std::vector<TlService> services;
};

struct NationalListOptions {
  std::string territory = "NL";
  std::string issued = "2026-01-01T00:00:00Z";
  std::optional<std::string> nextUpdate = "2099-01-01T00:00:00Z";  // none: NextUpdate without dateTime
  std::vector<TlProvider> providers;
};

struct TlPointer {
  std::string territory;
  std::vector<std::string> certificatesDer;  // the certificates that may sign that territory's list
};

struct LotlOptions {
  std::string issued = "2026-01-01T00:00:00Z";
  std::optional<std::string> nextUpdate = "2099-01-01T00:00:00Z";
  std::vector<TlPointer> pointers;
};

// The unsigned XML text of a national list (TSLType EUgeneric) and of a LOTL.
// Text values are XML-escaped.
std::string nationalListXml(const NationalListOptions& options);
std::string lotlXml(const LotlOptions& options);

// xml (one of the above) with the signature of signer (RSA or P-256 key)
// added as the root's last child, serialised as UTF-8. Aborts the test
// process when xmlsec fails (a broken fixture is no test).
std::string signTrustedList(const std::string& xml, const Identity& signer);

}  // namespace morra::testing
