// Parsing certificates: equal bytes share their parsed certificate, other
// bytes are parsed afresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pki.hpp"
#include "timestamp/certificate.hpp"

namespace morra::verify {
namespace {

using namespace morra::testing;

// Parsed certificates are kept per thread and shared by equal bytes: more
// distinct certificates than are kept, parsed again and again in changing
// orders, each come back as the certificate of their own bytes.
TEST(CertificateParse, EqualBytesShareTheirOwnCertificateOnly) {
  const TestPki pki = testPki();
  std::vector<std::string> ders = {pki.root().certDER,       pki.intermediate().certDER, pki.tsaRsa().certDER,
                                   pki.tsaEcdsa().certDER,   pki.tsaExpired().certDER,   pki.tlsServer().certDER,
                                   pki.noUsage().certDER};
  for (const char* name : {"Extra One", "Extra Two", "Extra Three", "Extra Four"}) {
    CertOptions options;
    options.subject = {{"CN", name}};
    options.key = KeyType::EcP256;
    ders.push_back(makeCertificate(options, &pki.intermediate()).certDER);
  }
  std::vector<Certificate> first;
  for (const std::string& der : ders) first.push_back(Certificate::parseDER(der).value());
  for (std::size_t step : {1, 3, 5, 7}) {
    for (std::size_t i = 0; i < ders.size(); ++i) {
      const std::size_t k = (i * step) % ders.size();
      SCOPED_TRACE(k);
      Certificate again = Certificate::parseDER(ders[k]).value();
      EXPECT_EQ(again.der(), ders[k]);
      EXPECT_EQ(again.subject().back().value, first[k].subject().back().value);
      EXPECT_EQ(again.notAfter(), first[k].notAfter());
    }
  }
  // Other bytes are parsed afresh: a flipped signature bit, a trailing byte.
  std::string flipped = ders[0];
  flipped[flipped.size() - 1] ^= 1;
  EXPECT_EQ(Certificate::parseDER(flipped).value().der(), flipped);
  EXPECT_EQ(Certificate::parseDER(ders[0] + "x").error().message, "x509: trailing data");
}

}  // namespace
}  // namespace morra::verify
