/*
 * Checks that each signer of a token signed its content with the key of a certificate embedded
 * beside it, and returns which certificate the first signer used. verifySigners indexes the
 * certificates once, then runs verifySigner on one signer after another and stops at the first
 * error. The evidence forms a chain: the content's digest equals an attribute, the signature
 * covers the attributes, and the attributes name the certificate. OpenSSL's per-thread error queue
 * is shared by these steps, so they drain or clear it to keep old entries out of later messages.
 */
#include "timestamp/signer_verify.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <string_view>

#include "timestamp/asn1_time.hpp"
#include "timestamp/certificate_handle.hpp"
#include "timestamp/der.hpp"
#include "timestamp/ess_signing_cert.hpp"
#include "util/openssl.hpp"
#include "util/quote.hpp"

namespace morra::verify {
namespace {

constexpr std::string_view kOidMessageDigest = "1.2.840.113549.1.9.4";
constexpr std::string_view kOidSigningTime = "1.2.840.113549.1.9.5";

// The key families a signature algorithm can call for; checkSignature holds them against the type
// of the certificate's key.
enum class KeyKind { Rsa, Ecdsa, Ed25519 };

struct SignatureScheme {
  KeyKind key;
  const EVP_MD* digest;  // none for Ed25519, which hashes internally
};

// The signature algorithm named by signatureAlgorithm: RSA identifiers take
// the digest of the digestAlgorithm field, ECDSA-with-digest identifiers
// carry their own, a bare EC key or curve identifier takes digestAlgorithm's.
Result<SignatureScheme> schemeOf(const SignerInfoParts& signer) {
  const std::string& algorithm = signer.signatureAlgorithm;
  // Serves the identifiers whose digest comes from the separate field: 1.2.840.113549.1.1.1 with
  // digestAlgorithm 2.16.840.1.101.3.4.2.3 gives RSA with SHA-512.
  auto withFieldDigest = [&](KeyKind key) -> Result<SignatureScheme> {
    const EVP_MD* digest = digestByOid(signer.digestAlgorithm);
    if (digest == nullptr) {
      return fail("pkcs7: unsupported digest " + util::quote(signer.digestAlgorithm) + " for encryption algorithm " +
                  util::quote(algorithm));
    }
    return SignatureScheme{key, digest};
  };
  if (algorithm == "1.2.840.113549.1.1.1" || algorithm == "1.2.840.113549.1.1.5" ||
      algorithm == "1.2.840.113549.1.1.11" || algorithm == "1.2.840.113549.1.1.12" ||
      algorithm == "1.2.840.113549.1.1.13") {
    return withFieldDigest(KeyKind::Rsa);
  }
  // These fix the digest of the signature alone. The content is still digested with
  // digestAlgorithm in verifySigner, so the two digests can differ.
  if (algorithm == "1.2.840.10045.4.1") return SignatureScheme{KeyKind::Ecdsa, EVP_sha1()};
  if (algorithm == "1.2.840.10045.4.3.2") return SignatureScheme{KeyKind::Ecdsa, EVP_sha256()};
  if (algorithm == "1.2.840.10045.4.3.3") return SignatureScheme{KeyKind::Ecdsa, EVP_sha384()};
  if (algorithm == "1.2.840.10045.4.3.4") return SignatureScheme{KeyKind::Ecdsa, EVP_sha512()};
  if (algorithm == "1.2.840.10045.2.1" || algorithm == "1.2.840.10045.3.1.7" || algorithm == "1.3.132.0.34" ||
      algorithm == "1.3.132.0.35") {
    return withFieldDigest(KeyKind::Ecdsa);
  }
  if (algorithm == "1.3.101.112") return SignatureScheme{KeyKind::Ed25519, nullptr};
  return fail("pkcs7: unsupported algorithm " + util::quote(algorithm));
}

std::string upperHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    // The cast comes before the shift because char may be signed, and a negative value would index
    // outside the table. The byte 0xAF gives "AF", high half first.
    auto b = static_cast<std::uint8_t>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

// The DER of an INTEGER as OpenSSL writes it, so that equal serial numbers
// give equal bytes however the signer's copy was padded; empty on failure.
std::string serialKey(const ASN1_INTEGER* serial) {
  unsigned char* der = nullptr;
  // Given a null pointer, OpenSSL allocates the buffer itself, so it has to be released with
  // OPENSSL_free, which also accepts the null left by a failure.
  const int length = i2d_ASN1_INTEGER(serial, &der);
  std::string key = length > 0 ? std::string(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length))
                               : std::string();
  OPENSSL_free(der);
  return key;
}

// The embedded certificates by issuer and serial number, built once per
// token, so that finding every signer's certificate costs a lookup each
// rather than a pass over all certificates. Of two certificates with the same
// key the first in token order is found.
class SignerCertificates {
 public:
  explicit SignerCertificates(const std::vector<Certificate>& certs) {
    keys_.reserve(certs.size());
    for (std::size_t i = 0; i < certs.size(); ++i) {
      X509* cert = x509Of(certs[i]);
      unsigned char* issuer = nullptr;
      const int length = i2d_X509_NAME(X509_get_issuer_name(cert), &issuer);
      // A certificate whose issuer can't be encoded is left out of the index and is no error by
      // itself; a signer naming it gets "No certificate for signer". The stored i is the position
      // in certs, so such gaps shift nothing.
      if (length > 0) {
        keys_.push_back({serialKey(X509_get0_serialNumber(cert)),
                         std::string(reinterpret_cast<const char*>(issuer), static_cast<std::size_t>(length)), i});
      }
      OPENSSL_free(issuer);
    }
    ERR_clear_error();
    // The stable sort keeps equal keys in token order and the search in find lands on the first of
    // them. Both must compare the serial first and then the issuer, or the binary search fails.
    std::stable_sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) {
      return std::tie(a.serial, a.issuer) < std::tie(b.serial, b.issuer);
    });
  }

  // The certificate with the signer's issuer and serial number.
  std::optional<std::size_t> find(const SignerInfoParts& signer) const {
    // A key-identifier signer left the issuer empty, so there is nothing to look up.
    if (signer.issuer.empty()) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(signer.serial.data());
    // The serial is decoded and then encoded by the same function that made the keys, so both
    // sides have one form. The issuer skips this step and is compared byte for byte.
    util::Asn1StringPtr serial(d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(signer.serial.size())));
    ERR_clear_error();
    if (!serial) return std::nullopt;
    const std::string wanted = serialKey(serial.get());
    if (wanted.empty()) return std::nullopt;
    const std::string_view issuer = signer.issuer;
    // The 0 is a placeholder that the comparison ignores; it works on the captured serial and
    // issuer, so the issuer need not be copied into a Key.
    auto it = std::lower_bound(keys_.begin(), keys_.end(), 0, [&](const Key& key, int) {
      const int bySerial = key.serial.compare(wanted);
      return bySerial < 0 || (bySerial == 0 && std::string_view(key.issuer) < issuer);
    });
    // The search gives the first key not below the wanted one, which may be a different key, so
    // equality is tested here.
    if (it == keys_.end() || it->serial != wanted || it->issuer != signer.issuer) return std::nullopt;
    return it->index;
  }

 private:
  struct Key {
    std::string serial;  // DER of the INTEGER
    std::string issuer;  // DER of the Name
    std::size_t index;
  };
  std::vector<Key> keys_;
};

// The tag selects the parser, as the two time forms write the year with different numbers of
// digits. Any other tag gives no time.
std::optional<util::Instant> signingTimeOf(const SignedAttribute& attribute) {
  std::string_view text = attribute.value;
  if (attribute.valueTag == der::kUtcTime) return parseUTCTime(text);
  if (attribute.valueTag == der::kGeneralizedTime) return parseGeneralizedTime(text);
  return std::nullopt;
}

// Takes the message itself and not its digest, because OpenSSL hashes signedBytes with the
// scheme's digest as part of the check.
Result<void> checkSignature(const SignatureScheme& scheme, X509* cert, std::string_view signedBytes,
                            std::string_view signature) {
  EVP_PKEY* key = X509_get0_pubkey(cert);  // borrowed from cert
  if (key == nullptr) return fail(util::drainOpenSSLErrors("pkcs7: signer certificate has no usable public key"));
  const int keyType = EVP_PKEY_get_base_id(key);
  // The algorithm comes from the signer but the key from the certificate, and OpenSSL would go by
  // the key alone, so the two are compared first. An RSA key restricted to PSS has a type of its
  // own and does not match Rsa.
  const bool keyMatches = (scheme.key == KeyKind::Rsa && keyType == EVP_PKEY_RSA) ||
                          (scheme.key == KeyKind::Ecdsa && keyType == EVP_PKEY_EC) ||
                          (scheme.key == KeyKind::Ed25519 && keyType == EVP_PKEY_ED25519);
  if (!keyMatches) return fail("pkcs7: signature algorithm does not match the signer's public key");
  util::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  // No padding is set, so RSA uses OpenSSL's default, PKCS #1 v1.5. Ed25519 requires the digest to
  // be null here.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, scheme.digest, nullptr, key) != 1) {
    return fail(util::drainOpenSSLErrors("pkcs7: cannot start signature verification"));
  }
  // The one-shot call is needed because Ed25519 does not support feeding the message in pieces.
  const int verified =
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(signedBytes.data()), signedBytes.size());
  // OpenSSL returns 0 for a signature that does not match and may return a negative value for
  // other errors, so only 1 counts as success.
  if (verified != 1) return fail(util::drainOpenSSLErrors("pkcs7: signature verification failed"));
  return {};
}

// Applies the rules to one signer and returns its certificate's index. byIssuerSerial must have
// been built from this same certs vector, since the index it finds is applied to certs directly.
Result<std::size_t> verifySigner(const SignedDataParts& signedData, const SignerInfoParts& signer,
                                 const std::vector<Certificate>& certs, const SignerCertificates& byIssuerSerial) {
  auto index = byIssuerSerial.find(signer);
  if (!index) return fail("pkcs7: No certificate for signer");
  const Certificate& cert = certs[*index];
  // RFC 3161 2.4.1: the signing-certificate attribute binds the certificate
  // into the signature; a signer without signed attributes binds nothing.
  if (!signer.hasSignedAttributes) return fail("pkcs7: signer has no signed attributes");
  auto attributes = parseSignedAttributes(signer.signedAttributes);
  if (!attributes) return Unexpected(attributes.error());
  const SignedAttribute* messageDigest = nullptr;
  const SignedAttribute* signingTime = nullptr;
  for (const SignedAttribute& a : *attributes) {
    // The pointers refer into attributes, which must not be changed while they are in use. When a
    // type occurs twice, the first one is kept.
    if (a.type == kOidMessageDigest && messageDigest == nullptr) messageDigest = &a;
    if (a.type == kOidSigningTime && signingTime == nullptr) signingTime = &a;
  }
  if (messageDigest == nullptr || messageDigest->valueTag != der::kOctetString) {
    return fail("pkcs7: attribute type not in attributes");
  }
  const EVP_MD* md = digestByOid(signer.digestAlgorithm);
  if (md == nullptr) {
    return fail("pkcs7: cannot decrypt data: only RSA, DES, DES-EDE3, AES-256-CBC and AES-128-GCM supported");
  }
  std::string computed = digestOf(md, signedData.content);
  // This equality ties the content to the signature, which covers only the attributes and never
  // sees the content itself.
  if (computed != messageDigest->value) {
    return fail("pkcs7: Message digest mismatch\n\tExpected: " + upperHex(messageDigest->value) +
                "\n\tActual  : " + upperHex(computed));
  }
  // RFC 5652 5.4: the signature covers the attributes with the SET OF tag in
  // place of [0]. They are taken as they stand in the token: authorities
  // sign them in the order they send, which need not be DER's sorted order.
  std::string signedBytes(signer.signedAttributes);
  // Only the tag byte changes, from A0 to 31; the length and content bytes stay as sent. The
  // element has already been parsed, so a first byte exists.
  signedBytes[0] = static_cast<char>(der::kSet);
  if (signingTime != nullptr) {
    if (auto when = signingTimeOf(*signingTime)) {
      // Both ends belong to the validity period: a time equal to notBefore or notAfter passes.
      if (*when > cert.notAfter() || *when < cert.notBefore()) {
        return fail("pkcs7: signing time " + util::quote(util::formatRFC3339Seconds(*when)) +
                    " is outside of certificate validity " +
                    util::quote(util::formatRFC3339Seconds(cert.notBefore())) + " to " +
                    util::quote(util::formatRFC3339Seconds(cert.notAfter())));
      }
    }
  }
  auto scheme = schemeOf(signer);
  if (!scheme) return Unexpected(scheme.error());
  auto signature = checkSignature(*scheme, x509Of(cert), signedBytes, signer.signature);
  if (!signature) return Unexpected(signature.error());
  // Runs after the signature check, because until then the attributes, and the certificate they
  // name, are only a claim.
  auto binding = checkSigningCertificate(*attributes, cert);
  if (!binding) return Unexpected(binding.error());
  return *index;
}

}  // namespace

// All signers must pass: one that fails rejects the token even when those before it succeeded.
Result<std::size_t> verifySigners(const SignedDataParts& signedData, const std::vector<Certificate>& certs) {
  if (signedData.signers.empty()) return fail("pkcs7: Message has no signers");
  std::optional<std::size_t> first;
  const SignerCertificates byIssuerSerial(certs);
  for (const SignerInfoParts& signer : signedData.signers) {
    auto index = verifySigner(signedData, signer, certs, byIssuerSerial);
    if (!index) return Unexpected(index.error());
    // With signers that use certificates 2 and 0, in that order, the result is 2.
    if (!first) first = *index;
  }
  ERR_clear_error();
  // A value is present here: the list was not empty, and the first pass of the loop either sets it
  // or returns.
  return *first;
}

}  // namespace morra::verify
