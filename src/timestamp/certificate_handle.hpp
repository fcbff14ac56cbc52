#pragma once
// The OpenSSL side of Certificate. Include only from .cpp files.
#include <string>
#include <vector>

#include "timestamp/certificate.hpp"
#include "util/openssl.hpp"
#include "util/time.hpp"

namespace morra::verify {

struct CertificateData {
  util::X509Ptr x509;
  std::string der;
  std::vector<NameAttribute> subject;
  util::Instant notBefore;
  util::Instant notAfter;
};

// The certificate's OpenSSL handle, borrowed: it lives as long as any copy of cert.
inline X509* x509Of(const Certificate& cert) { return cert.data().x509.get(); }

}  // namespace morra::verify
