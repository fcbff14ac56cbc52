/*
 * Decides whether a token's signed attributes name a given certificate as the signer.
 * checkSigningCertificate picks out the attributes of the two known types and gives each value to
 * firstIdMatches, which compares the certificate hash and passes an issuer and serial number, if
 * present, to issuerSerialMatches. The helpers answer in two ways: false means the value was read
 * but identifies something else, an error means it could not be read, and the caller reports the
 * two with different messages.
 */
#include "timestamp/ess_signing_cert.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "timestamp/certificate_handle.hpp"
#include "timestamp/der.hpp"
#include "util/openssl.hpp"

namespace morra::verify {
namespace {

constexpr const char* kMissing = "pkcs7: signing certificate attribute missing";
constexpr const char* kMismatch = "pkcs7: signing certificate attribute does not identify the signer certificate";
constexpr unsigned char kDirectoryName = 0xa4;  // GeneralName [4] EXPLICIT Name

Unexpected malformed(const Error& cause) { return wrap("pkcs7: malformed signing certificate attribute: ", cause); }

// Whether an IssuerSerial's content names signer: exactly one general name,
// a directory name equal to the issuer (as OpenSSL compares names), and the
// same serial number.
Result<bool> issuerSerialMatches(std::string_view content, X509* signer) {
  der::Reader fields(content);
  auto names = fields.expect(der::kSequence);
  if (!names) return Unexpected(names.error());
  auto serial = fields.expect(der::kInteger);
  if (!serial) return Unexpected(serial.error());
  // Extra fields are a syntax error, whereas a second general name below is only a mismatch.
  if (!fields.empty()) return fail("asn1: syntax error: trailing data in IssuerSerial");
  der::Reader generalNames(names->content);
  auto name = generalNames.next();
  if (!name) return Unexpected(name.error());
  if (!generalNames.empty() || name->tag() != kDirectoryName) return false;
  // The [4] tag is explicit, so its content is a complete encoded Name. The INTEGER has no such
  // wrapper, and its decoder needs the identifier and length too, hence whole for the serial. d2i
  // functions advance p, so it is set anew for each call.
  const auto* p = reinterpret_cast<const unsigned char*>(name->content.data());
  util::X509NamePtr issuer(d2i_X509_NAME(nullptr, &p, static_cast<long>(name->content.size())));
  p = reinterpret_cast<const unsigned char*>(serial->whole.data());
  util::Asn1StringPtr number(d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(serial->whole.size())));
  // A failed decode leaves entries in OpenSSL's error queue of this thread; they are dropped here,
  // and the null pointer turns into a plain false below.
  ERR_clear_error();
  return issuer && number && X509_NAME_cmp(issuer.get(), X509_get_issuer_name(signer)) == 0 &&
         ASN1_INTEGER_cmp(number.get(), X509_get0_serialNumber(signer)) == 0;
}

// Whether the first certificate identifier of a signing-certificate value
// (its content: the certs SEQUENCE, then policies) names signer.
Result<bool> firstIdMatches(std::string_view value, bool v2, const Certificate& signer) {
  der::Reader outer(value);
  // Only certs is read; whatever follows it in the value, such as policies, is not looked at.
  auto certs = outer.expect(der::kSequence);
  if (!certs) return Unexpected(certs.error());
  der::Reader ids(certs->content);
  if (ids.empty()) return false;  // no identifier names any certificate
  auto id = ids.expect(der::kSequence);
  if (!id) return Unexpected(id.error());
  der::Reader fields(id->content);
  const EVP_MD* md = EVP_sha1();
  if (v2) {
    md = EVP_sha256();
    // hashAlgorithm may be left out, and the next tag tells which case applies: 0x30 starts an
    // algorithm, 0x04 is already the hash and SHA-256 stays. Parameters after the algorithm's OID
    // are not read.
    if (fields.peekTag() == der::kSequence) {
      auto algorithm = fields.next();
      if (!algorithm) return Unexpected(algorithm.error());
      der::Reader algorithmFields(algorithm->content);
      auto oid = algorithmFields.expect(der::kOid);
      if (!oid) return Unexpected(oid.error());
      auto text = der::oidText(oid->content);
      if (!text) return Unexpected(text.error());
      md = digestByOid(*text);
      if (md == nullptr) return false;  // a hash this reader cannot compute identifies nothing
    }
  }
  auto hash = fields.expect(der::kOctetString);
  if (!hash) return Unexpected(hash.error());
  // The digest covers the whole DER of the certificate, and a hash of another length simply
  // compares unequal.
  if (hash->content != digestOf(md, signer.der())) return false;
  // Without an issuerSerial the hash alone decides.
  if (fields.empty()) return true;
  auto issuerSerial = fields.expect(der::kSequence);
  if (!issuerSerial) return Unexpected(issuerSerial.error());
  if (!fields.empty()) return fail("asn1: syntax error: trailing data in ESSCertID");
  return issuerSerialMatches(issuerSerial->content, x509Of(signer));
}

}  // namespace

Result<void> checkSigningCertificate(const std::vector<SignedAttribute>& attributes, const Certificate& signer) {
  bool found = false;
  for (const SignedAttribute& attribute : attributes) {
    const bool v1 = attribute.type == kOidSigningCertificate;
    const bool v2 = attribute.type == kOidSigningCertificateV2;
    if (!v1 && !v2) continue;
    found = true;
    // valueTag is tested on its own because value holds only the content, from which
    // firstIdMatches cannot tell the outer type.
    if (attribute.valueTag != der::kSequence) {
      return fail(std::string("pkcs7: malformed signing certificate attribute: asn1: structure error: tags don't match"));
    }
    auto matches = firstIdMatches(attribute.value, v2, signer);
    if (!matches) return malformed(matches.error());
    // Every attribute of either type must match: a good v2 value does not make up for a v1 value
    // that names another certificate.
    if (!*matches) return fail(kMismatch);
  }
  if (!found) return fail(kMissing);
  return {};
}

}  // namespace morra::verify
