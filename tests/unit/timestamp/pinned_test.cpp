// The pinned roots: loading the embedded files, PEM extraction, and chain
// building to a pool of roots.
#include <gtest/gtest.h>

#include "support/e2e.hpp"
#include "support/pki.hpp"
#include "timestamp/pinned.hpp"
#include "util/hex.hpp"
#include "util/sha256.hpp"

namespace morra::verify {
namespace {

using morra::testing::CertOptions;
using morra::testing::Identity;
using morra::testing::makeCertificate;
using morra::testing::readTestFile;
using morra::testing::testData;
using morra::testing::testPki;

Certificate cert(const Identity& identity) { return *Certificate::parseDER(identity.certDER); }

Certificate certFromPEM(const std::string& path) {
  std::vector<Certificate> certs = parsePEMCerts(readTestFile(testData(path)));
  EXPECT_EQ(certs.size(), 1u) << path;
  return certs.at(0);
}

Identity selfSigned(std::vector<CertOptions::Attribute> subject) {
  CertOptions options;
  options.subject = std::move(subject);
  options.key = morra::testing::KeyType::EcP256;
  options.ca = true;
  options.extendedKeyUsage = "";
  return makeCertificate(options, nullptr);
}

TEST(PinnedRoots, ShipsTheFreeTSARoot) {
  auto roots = loadPinnedRoots();
  ASSERT_TRUE(roots) << roots.error().message;
  ASSERT_EQ(roots->size(), 1u);
  EXPECT_EQ((*roots)[0].Name, "www.freetsa.org");
  EXPECT_EQ(util::hexLower(util::sha256((*roots)[0].Cert.der())),
            "a6379e7cecc05faa3cbf076013d745e327bbbaa38c0b9af22469d4701d18aabc");

  auto names = PinnedTSANames();
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, std::vector<std::string>{"www.freetsa.org"});

  auto pool = pinnedPool();
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool->Roots.size(), 1u);
  EXPECT_EQ(pool->Fingerprints.at(util::sha256((*roots)[0].Cert.der())), "www.freetsa.org");
}

struct LoadCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> files;  // name, contents
  std::vector<std::string> names;                          // expected, when error is empty
  std::string error;
};

TEST(PinnedRoots, LoadsOnlyPemFilesAndNamesEachCertificate) {
  const std::string a = selfSigned({{"O", "Org A"}, {"CN", "Root A"}}).certPEM();
  const std::string b = selfSigned({{"CN", "Root B"}}).certPEM();
  const std::string orgOnly = selfSigned({{"O", "Only Org"}, {"O", "Second Org"}}).certPEM();
  const std::string nameless = selfSigned({{"C", "NL"}}).certPEM();
  const std::string key = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  const std::string brokenCert = "-----BEGIN CERTIFICATE-----\nMIIBAAAA\n-----END CERTIFICATE-----\n";
  const LoadCase cases[] = {
      {"two certificates in one file, file order",
       {{"a.pem", "text before\n" + a + "between\n" + b + "after"}},
       {"Root A", "Root B"},
       ""},
      {"files in the order given", {{"1.pem", b}, {"2.pem", a}}, {"Root B", "Root A"}, ""},
      {"names not ending in .pem are never read",
       {{"a.PEM", "junk"}, {"b.txt", "junk"}, {"c.pem.bak", "junk"}, {"d.pem", a}},
       {"Root A"},
       ""},
      {"a file named exactly .pem is taken", {{".pem", b}}, {"Root B"}, ""},
      {"no CN: the first O", {{"o.pem", orgOnly}}, {"Only Org"}, ""},
      {"no CN and no O: empty", {{"n.pem", nameless}}, {""}, ""},
      {"duplicates kept", {{"a.pem", a}, {"b.pem", a}}, {"Root A", "Root A"}, ""},
      {"other blocks and broken certificates are skipped", {{"m.pem", key + brokenCert + b}}, {"Root B"}, ""},
      {"a file of nothing usable fails the whole load",
       {{"a.pem", a}, {"bad.pem", key + brokenCert}},
       {},
       "pinned root bad.pem: no PEM certificate found"},
      {"an empty .pem file fails too", {{"empty.pem", ""}}, {}, "pinned root empty.pem: no PEM certificate found"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<EmbeddedFile> files;
    for (const auto& [name, contents] : c.files) files.push_back(EmbeddedFile{name, contents});
    auto roots = loadPinnedRootsFrom(files);
    if (!c.error.empty()) {
      ASSERT_FALSE(roots);
      EXPECT_EQ(roots.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(roots) << roots.error().message;
    std::vector<std::string> names;
    for (const pinnedRoot& r : *roots) names.push_back(r.Name);
    EXPECT_EQ(names, c.names);
  }
}

TEST(PinnedRoots, ParsePEMCertsAcceptsHeadersAndSkipsOtherBlocks) {
  const Identity a = selfSigned({{"CN", "A"}});
  std::string pem = a.certPEM();
  // Headers inside a CERTIFICATE block are not examined.
  std::string withHeader = pem;
  withHeader.insert(withHeader.find('\n') + 1, "Comment: pinned\n\n");
  auto certs = parsePEMCerts("-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n" + withHeader);
  ASSERT_EQ(certs.size(), 1u);
  EXPECT_EQ(certs[0].der(), a.certDER);
  EXPECT_TRUE(parsePEMCerts("").empty());
  EXPECT_TRUE(parsePEMCerts(a.certDER).empty());
}

// The chain check, on a pool of test roots and on the shipped root.
TEST(PinnedRoots, ChainsToThePoolAtTheCurrentClock) {
  const auto pki = testPki();
  auto poolOf = [](const Identity& root, const std::string& name) {
    pinnedRoot r{name, cert(root)};
    return pinnedPoolFrom({r});
  };
  const PinnedPool pool = poolOf(pki.root(), "Test Root");

  CertOptions directOptions;
  directOptions.subject = {{"CN", "Issued by the root"}};
  directOptions.key = morra::testing::KeyType::EcP256;
  CertOptions serverAuth = directOptions;
  serverAuth.extendedKeyUsage = "serverAuth";
  CertOptions noEku = directOptions;
  noEku.extendedKeyUsage = "";
  CertOptions critical = directOptions;
  critical.unknownCriticalExtension = true;
  CertOptions sha1 = directOptions;
  sha1.signatureDigest = "sha1";
  CertOptions future = directOptions;
  future.notBefore = 24 * 3600;
  CertOptions anyUsage = directOptions;
  anyUsage.extendedKeyUsage = "anyExtendedKeyUsage";
  CertOptions severalUsages = directOptions;
  severalUsages.extendedKeyUsage = "serverAuth,timeStamping,codeSigning";
  // An issuer restricted to TLS servers may still issue a time-stamping certificate.
  CertOptions tlsIssuerOptions;
  tlsIssuerOptions.subject = {{"CN", "TLS-only intermediate"}};
  tlsIssuerOptions.key = morra::testing::KeyType::EcP256;
  tlsIssuerOptions.ca = true;
  tlsIssuerOptions.extendedKeyUsage = "serverAuth";
  const Identity tlsIssuer = makeCertificate(tlsIssuerOptions, &pki.root());
  const std::string notForStamping = "certificate is not valid for time stamping";

  struct Case {
    const char* label;
    std::vector<Certificate> certs;
    std::string name;  // expected root name, or
    std::string error;
  };
  const Case cases[] = {
      {"through the intermediate", {cert(pki.tsaEcdsa()), cert(pki.intermediate())}, "Test Root", ""},
      {"issued directly by the root", {cert(makeCertificate(directOptions, &pki.root()))}, "Test Root", ""},
      {"time stamping among other usages", {cert(makeCertificate(severalUsages, &pki.root()))}, "Test Root", ""},
      {"an intermediate of another usage",
       {cert(makeCertificate(directOptions, &tlsIssuer)), cert(tlsIssuer)},
       "Test Root",
       ""},
      {"the root itself, which carries no usage", {cert(pki.root())}, "", notForStamping},
      {"only an unrelated extended key usage", {cert(makeCertificate(serverAuth, &pki.root()))}, "", notForStamping},
      {"no extended key usage", {cert(makeCertificate(noEku, &pki.root()))}, "", notForStamping},
      {"any extended key usage", {cert(makeCertificate(anyUsage, &pki.root()))}, "", notForStamping},
      {"the test PKI's TLS server", {cert(pki.tlsServer()), cert(pki.intermediate())}, "", notForStamping},
      {"the test PKI's key without usage", {cert(pki.noUsage()), cert(pki.intermediate())}, "", notForStamping},
      {"intermediate missing", {cert(pki.tsaEcdsa())}, "", "unable to get local issuer certificate"},
      {"expired", {cert(pki.tsaExpired()), cert(pki.intermediate())}, "", "certificate has expired"},
      {"not yet valid", {cert(makeCertificate(future, &pki.root()))}, "", "certificate is not yet valid"},
      {"unhandled critical extension",
       {cert(makeCertificate(critical, &pki.root()))},
       "",
       "unhandled critical extension"},
      {"SHA-1 signature", {cert(makeCertificate(sha1, &pki.root()))}, "", "CA signature digest algorithm too weak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto name = chainToPool(c.certs, pool);
    if (c.error.empty()) {
      ASSERT_TRUE(name) << name.error().message;
      EXPECT_EQ(*name, c.name);
    } else {
      ASSERT_FALSE(name);
      EXPECT_EQ(name.error().message, c.error);
    }
  }
}

TEST(PinnedRoots, ChainToPinnedUsesTheShippedRoot) {
  // Fixed clocks, so that the answers hold in every year.
  const ChainTime september2026{.atTokenTime = false, .fixedUnixSeconds = 1788220800};
  const ChainTime june2025{.atTokenTime = false, .fixedUnixSeconds = 1748736000};
  auto current = chainToPinned({certFromPEM("tsa/certs/freetsa-tsa-ecdsa-2026.pem")}, september2026);
  ASSERT_TRUE(current) << current.error().message;
  EXPECT_EQ(*current, "www.freetsa.org");

  // The root reaches itself, but a root is no time-stamping certificate.
  auto root = chainToPinned({(*loadPinnedRoots())[0].Cert}, september2026);
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().message, "certificate is not valid for time stamping");

  // Valid when its tokens were made, expired since March 2026.
  auto expired = chainToPinned({certFromPEM("tsa/certs/freetsa-tsa-rsa-2016.pem")}, september2026);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message, "certificate has expired");
  auto before = chainToPinned({certFromPEM("tsa/certs/freetsa-tsa-rsa-2016.pem")}, june2025);
  ASSERT_TRUE(before) << before.error().message;
  EXPECT_EQ(*before, "www.freetsa.org");
  // The ECDSA certificate did not exist yet in June 2025.
  auto early = chainToPinned({certFromPEM("tsa/certs/freetsa-tsa-ecdsa-2026.pem")}, june2025);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message, "certificate is not yet valid");

  auto foreign = chainToPinned({certFromPEM("tsa/certs/sigstage-tsa-leaf.pem")}, september2026);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message, "unable to get local issuer certificate");
}

}  // namespace
}  // namespace morra::verify
