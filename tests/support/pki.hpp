#pragma once
// A throw-away PKI made at run time, and RFC 3161 tokens signed with it:
// certificates valid around the current clock (or expired entirely in the
// past), responses made with OpenSSL's TS_RESP_CTX, and DER surgery on the
// tokens for the cases OpenSSL does not make itself (BER, reordered
// certificates, signed attributes out of DER order, a back-dated signing time).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morra::testing {

enum class KeyType { Rsa2048, EcP256 };

// A certificate and its private key.
struct Identity {
  std::string certDER;
  std::string keyDER;  // PKCS #8
  std::string certPEM() const;
};

struct CertOptions {
  // Subject attributes in order: short name or dotted OID, UTF-8 value, and
  // whether the attribute joins the previous one's RDN.
  struct Attribute {
    std::string type;
    std::string value;
    bool sameRdn = false;
  };
  std::vector<Attribute> subject;
  KeyType key = KeyType::Rsa2048;
  bool ca = false;
  std::int64_t notBefore = -3600;                 // seconds from now
  std::optional<std::int64_t> notBeforeUnix;      // a fixed start instead (Unix seconds)
  std::int64_t notAfter = 30 * 24 * 3600;         // seconds from now
  std::string extendedKeyUsage = "timeStamping";  // empty: none
  std::string signatureDigest = "sha256";
  bool unknownCriticalExtension = false;
};

// A certificate for options, issued by issuer, or self-signed when issuer is null.
Identity makeCertificate(const CertOptions& options, const Identity* issuer);

// The start of the test PKI's authorities and time-stamping certificates:
// fixed, so that tokens dated at fixed times since then lie within them.
inline constexpr std::int64_t kPkiNotBeforeUnix = 1577836800;  // 2020-01-01T00:00:00Z

// One throw-away PKI per test process; each identity is made on first use.
struct TestPki {
  const Identity& root() const;          // self-signed CA (P-256)
  const Identity& intermediate() const;  // CA under root (P-256)
  const Identity& tsaRsa() const;        // RSA-2048 time-stamping certificate under intermediate
  const Identity& tsaEcdsa() const;      // P-256 time-stamping certificate under intermediate
  const Identity& tsaExpired() const;    // P-256 time-stamping certificate under intermediate, expired a year ago
  const Identity& tlsServer() const;     // P-256 certificate under intermediate for TLS servers only
  const Identity& noUsage() const;       // P-256 certificate under intermediate without extended key usage
};
inline constexpr TestPki testPki() { return TestPki{}; }

struct TokenOptions {
  std::string message;                 // the stamped data; its digest goes into the imprint
  std::string imprintHash = "sha256";  // md5, sha1, sha256, sha384 or sha512
  bool includeCerts = true;            // the request's certReq
  std::vector<std::string> chainDER;   // embedded after the signer's certificate
  std::string signerDigest = "sha256";
  int accuracySeconds = 0, accuracyMillis = 0, accuracyMicros = 0;  // all zero: no accuracy
  std::int64_t genTimeUnix = 0;                                     // zero: now
  long genTimeMicros = 0;
  unsigned precisionDigits = 0;  // fraction digits of genTime
};

// A granted TimeStampResp (DER) signed by tsa.
std::string makeResponse(const Identity& tsa, const TokenOptions& options);
// A TimeStampResp with status 2 (rejection) and no token.
std::string makeRejection();
// The token (ContentInfo) inside a response.
std::string tokenOf(const std::string& response);
// A granted response around a token.
std::string wrapResponse(const std::string& token);
// The token in BER: indefinite lengths on the way down to the content, and
// the TSTInfo as a constructed OCTET STRING of small segments.
std::string toBER(const std::string& token);
// Surgery on a token (a ContentInfo in DER). Each edit receives the whole
// elements of one level; the levels above are rebuilt around the result.
// The SignedData's fields: version, digestAlgorithms, encapContentInfo,
// [0] certificates, [1] crls, signerInfos.
std::string editSignedData(const std::string& token, const std::function<void(std::vector<std::string>&)>& edit);
// The first SignerInfo's fields: version, sid, digestAlgorithm, [0] signed
// attributes, signatureAlgorithm, signature, [1] unsigned attributes.
std::string editSignerInfo(const std::string& token, const std::function<void(std::vector<std::string>&)>& edit);
// The first signer's signed attributes (each a whole Attribute), optionally
// signed anew by signer with digest exactly in the order edit leaves them.
std::string editSignedAttributes(const std::string& token, const std::function<void(std::vector<std::string>&)>& edit,
                                 const Identity* signer = nullptr, const std::string& digest = "sha256");
// The encapsulated TSTInfo, and a token with another one in its place
// (nothing is signed anew).
std::string encapsulatedContent(const std::string& token);
std::string replaceContent(const std::string& token, const std::string& tstInfo);
// The token signed anew by signer, which OpenSSL's responder would refuse
// when it is no time-stamping certificate: the embedded certificates become
// signer's and chainDER, the signer identifier names signer's certificate,
// and the signed attributes (the signing-certificate attribute naming signer)
// are signed with SHA-256. The token
// must come from an authority with the same kind of key.
std::string resignToken(const std::string& token, const Identity& signer, const std::vector<std::string>& chainDER);
// A signing-certificate attribute (ESS, RFC 2634 / RFC 5035) with one
// identifier: the hash of cert (v1: SHA-1; v2: SHA-256, the default), and
// the issuer and serial number of issuerSerialOf when one is given.
enum class EssVersion { V1, V2 };
inline constexpr const char* kOidSigningCertificate = "1.2.840.113549.1.9.16.2.12";
inline constexpr const char* kOidSigningCertificateV2 = "1.2.840.113549.1.9.16.2.47";
std::string signingCertificateAttribute(const Identity& cert, EssVersion version, const Identity* issuerSerialOf);
// The token with its first embedded certificate moved to the end.
std::string moveFirstCertificateLast(const std::string& token);
// A signature over data with identity's key (RSA PKCS #1 v1.5 or ECDSA).
std::string signWith(const Identity& identity, const std::string& digest, const std::string& data);
// A signing-time attribute (UTCTime) for a Unix time.
std::string signingTimeAttribute(std::int64_t unixSeconds);
// The attribute's type OID in dotted form.
std::string attributeType(const std::string& attribute);

// Small DER helpers for building odd encodings (single-byte tags, definite lengths).
struct DerItem {
  unsigned char tag = 0;
  std::string content;
  std::string whole;
};
std::string derElement(unsigned char tag, const std::string& content);
DerItem derParse(const std::string& whole);                    // the first element
std::vector<DerItem> derChildren(const std::string& content);  // every element of content

}  // namespace morra::testing
