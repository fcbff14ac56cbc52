/*
 * Creates a throwaway certificate hierarchy and time-stamp responses with OpenSSL, then takes
 * finished tokens apart to make variants. Identities hold certificate and key as DER strings, so
 * functions pass plain data and parse it again when they need an OpenSSL object. makeResponse
 * plays both client and authority; tokenOf extracts the token, and the edit functions unpack it
 * with derParse and derChildren, change fields and rebuild every enclosing length with derElement.
 * Signatures go stale under such edits unless a function that signs again is used.
 */
#include "support/pki.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <stdexcept>

#include "util/openssl.hpp"

namespace morra::testing {
namespace {

// Ties each OpenSSL type to its own free function, so objects are released when check throws
// halfway through a build.
template <class T, void (*Free)(T*)>
using Owned = util::OpenSSLOwner<T, Free>;

using KeyPtr = Owned<EVP_PKEY, EVP_PKEY_free>;
using CertPtr = Owned<X509, X509_free>;
using BioPtr = Owned<BIO, BIO_free_all>;
using ExtPtr = Owned<X509_EXTENSION, X509_EXTENSION_free>;
using TsReqPtr = Owned<TS_REQ, TS_REQ_free>;
using TsRespPtr = Owned<TS_RESP, TS_RESP_free>;
using TsRespCtxPtr = Owned<TS_RESP_CTX, TS_RESP_CTX_free>;
using TsStatusPtr = Owned<TS_STATUS_INFO, TS_STATUS_INFO_free>;
using MdCtxPtr = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using Asn1ObjPtr = Owned<ASN1_OBJECT, ASN1_OBJECT_free>;
using OctetPtr = Owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;

// Frees the certificates along with the stack, so anything pushed has to be owned by the stack
// alone.
void freeCertStack(STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); }

// Reports the oldest queued OpenSSL error, usually the root cause, and empties the queue so that a
// later failure isn't blamed on leftovers.
[[noreturn]] void die(const std::string& what) {
  char buffer[256] = "";
  ERR_error_string_n(ERR_get_error(), buffer, sizeof buffer);
  ERR_clear_error();
  throw std::runtime_error("test PKI: " + what + ": " + buffer);
}

// Passes the pointer through, so an allocation can be checked and handed to its owner in one
// expression.
template <class T>
T* check(T* p, const char* what) {
  if (p == nullptr) die(what);
  return p;
}

// OpenSSL reports failure as 0 and in places as a negative number, so both count. Calls that
// return a pointer are turned into 1 or 0 by the caller to fit.
void check(int rc, const char* what) {
  if (rc <= 0) die(what);
}

KeyPtr generateKey(KeyType type) {
  EVP_PKEY* key = type == KeyType::Rsa2048 ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
  return KeyPtr(check(key, "generate key"));
}

KeyPtr parseKey(const std::string& der) {
  // The d2i functions advance the pointer they are given, so they get a local one; the string must
  // stay alive during the call.
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return KeyPtr(check(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())), "parse key"));
}

CertPtr parseCert(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return CertPtr(check(d2i_X509(nullptr, &p, static_cast<long>(der.size())), "parse certificate"));
}

// With a null output pointer the encoder allocates the buffer itself. It is copied into the string
// and then released with OPENSSL_free.
template <class T, int (*I2d)(T*, unsigned char**)>
std::string toDER(T* object) {
  unsigned char* out = nullptr;
  int length = I2d(object, &out);
  if (length <= 0) die("encode");
  std::string der(reinterpret_cast<char*>(out), static_cast<std::size_t>(length));
  OPENSSL_free(out);
  return der;
}

// These wrappers give the encoders one signature with a non-const object, which toDER needs for
// its template argument.
int i2dKey(EVP_PKEY* key, unsigned char** out) { return i2d_PrivateKey(key, out); }
int i2dCert(X509* cert, unsigned char** out) { return i2d_X509(cert, out); }
int i2dResp(TS_RESP* resp, unsigned char** out) { return i2d_TS_RESP(resp, out); }
int i2dReq(TS_REQ* req, unsigned char** out) { return i2d_TS_REQ(req, out); }

// OpenSSL derives values such as "hash" and "keyid" from the two certificates in the context, so
// the subject's public key must be set beforehand, and the issuer must already carry the key
// identifier that "keyid" copies.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtPtr ext(check(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value), "make extension"));
  check(X509_add_ext(cert, ext.get(), -1), "add extension");
}

const EVP_MD* digestNamed(const std::string& name) { return check(EVP_get_digestbyname(name.c_str()), "digest name"); }

// Returns the raw digest bytes and not hex, ready to be placed in DER.
std::string digestOf(const std::string& name, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  check(EVP_Digest(data.data(), data.size(), out, &length, digestNamed(name), nullptr), "digest");
  return std::string(reinterpret_cast<char*>(out), length);
}

struct FixedTime {
  long seconds;
  long micros;
};

// Stands in for the system clock in the responder. data is the FixedTime passed at registration,
// and returning 1 signals success.
int fixedTimeCallback(TS_RESP_CTX*, void* data, long* sec, long* usec) {
  const auto* t = static_cast<const FixedTime*>(data);
  *sec = t->seconds;
  *usec = t->micros;
  return 1;
}

// DER length: below 128 it is the single byte itself, otherwise a byte with the high bit set and
// the count of length bytes, then the length with its highest byte first. So 5 gives 05, 200 gives
// 81 c8 and 300 gives 82 01 2c.
std::string lengthBytes(std::size_t length) {
  if (length < 0x80) return std::string(1, static_cast<char>(length));
  std::string bytes;
  for (std::size_t v = length; v != 0; v >>= 8) bytes.insert(bytes.begin(), static_cast<char>(v & 0xff));
  return std::string(1, static_cast<char>(0x80 | bytes.size())) + bytes;
}

std::string concat(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += p;
  return out;
}

std::vector<std::string> wholes(const std::vector<DerItem>& items) {
  std::vector<std::string> out;
  for (const DerItem& item : items) out.push_back(item.whole);
  return out;
}

// The path ContentInfo -> [0] -> SignedData, taken apart and put back.
struct OpenedToken {
  DerItem contentInfo;
  // The first field is the OID that names the content type and is carried over unchanged; the
  // second wraps the SignedData.
  std::vector<DerItem> infoFields;  // contentType, [0]
  std::vector<DerItem> signedData;  // the SignedData's fields

  explicit OpenedToken(const std::string& token) {
    contentInfo = derParse(token);
    infoFields = derChildren(contentInfo.content);
    // The [0] wrapper's content is one complete SignedData element, so it is parsed once more
    // before its fields can be listed.
    signedData = derChildren(derParse(infoFields.at(1).content).content);
  }
  // Rebuilds from the whole encoding of each field, so changing only an item's content has no
  // effect. The lengths of the three outer layers are computed anew, which lets fields grow or
  // shrink.
  std::string close() const {
    std::string sd = derElement(0x30, concat(wholes(signedData)));
    return derElement(0x30, infoFields.at(0).whole + derElement(0xa0, sd));
  }
};

}  // namespace

std::string Identity::certPEM() const {
  CertPtr cert = parseCert(certDER);
  BioPtr bio(check(BIO_new(BIO_s_mem()), "bio"));
  check(PEM_write_bio_X509(bio.get(), cert.get()), "write PEM");
  char* data = nullptr;
  long length = BIO_get_mem_data(bio.get(), &data);
  // The memory belongs to the BIO, so it is copied before the BIO is freed.
  return std::string(data, static_cast<std::size_t>(length));
}

// Generates a new key, fills in the certificate and signs it with the issuer's key, or with its
// own when issuer is null. The order matters: name and public key come first because the issuer
// name and the key identifiers of a self-signed certificate are read from it, and signing comes
// last because it covers everything else.
Identity makeCertificate(const CertOptions& options, const Identity* issuer) {
  KeyPtr key = generateKey(options.key);
  CertPtr cert(check(X509_new(), "new certificate"));
  // The version field counts from zero, so 2 means version 3, the one that allows extensions.
  check(X509_set_version(cert.get(), 2), "version");
  unsigned char serial[8];
  check(RAND_bytes(serial, sizeof serial), "serial");
  // With the top bit clear the serial fits in eight bytes; DER would otherwise put a zero byte in
  // front to keep the number positive.
  serial[0] &= 0x7f;
  Owned<BIGNUM, BN_free> bn(check(BN_bin2bn(serial, sizeof serial, nullptr), "serial"));
  check(BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())) != nullptr ? 1 : 0, "serial");
  X509_NAME* subject = X509_get_subject_name(cert.get());  // owned by cert
  for (const CertOptions::Attribute& a : options.subject) {
    // -1 as the last argument joins the attribute to the previous one in the same relative name,
    // and 0 starts a new one. sameRdn thus builds multi-valued names and needs an attribute before
    // it.
    check(X509_NAME_add_entry_by_txt(subject, a.type.c_str(), MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(a.value.data()),
                                     static_cast<int>(a.value.size()), -1, a.sameRdn ? -1 : 0),
          "subject");
  }
  const std::time_t now = std::time(nullptr);
  // A fixed start wins over the offset: notBefore is only looked at when notBeforeUnix is unset.
  if (options.notBeforeUnix) {
    check(ASN1_TIME_set(X509_getm_notBefore(cert.get()), static_cast<std::time_t>(*options.notBeforeUnix)) != nullptr
              ? 1
              : 0,
          "notBefore");
  } else {
    // An offset in seconds from now, negative for the past.
    check(ASN1_TIME_adj(X509_getm_notBefore(cert.get()), now, 0, static_cast<long>(options.notBefore)) != nullptr
              ? 1
              : 0,
          "notBefore");
  }
  // The end is relative to now even when the start is fixed, so certificates don't expire as the
  // tests age.
  check(ASN1_TIME_adj(X509_getm_notAfter(cert.get()), now, 0, static_cast<long>(options.notAfter)) != nullptr ? 1 : 0,
        "notAfter");
  check(X509_set_pubkey(cert.get(), key.get()), "public key");

  CertPtr issuerCert = issuer ? parseCert(issuer->certDER) : nullptr;
  KeyPtr issuerKey = issuer ? parseKey(issuer->keyDER) : nullptr;
  // Without an issuer the certificate names and signs itself, which is what makes a root.
  X509* signerCert = issuer ? issuerCert.get() : cert.get();
  EVP_PKEY* signerKey = issuer ? issuerKey.get() : key.get();
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signerCert)), "issuer");

  // The subject key identifier goes first because a self-signed certificate's authority key
  // identifier is copied from it.
  addExtension(cert.get(), signerCert, NID_subject_key_identifier, "hash");
  addExtension(cert.get(), signerCert, NID_authority_key_identifier, "keyid");
  if (options.ca) {
    // A chain check accepts this certificate as an issuer only with CA:TRUE and the keyCertSign
    // usage.
    addExtension(cert.get(), signerCert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), signerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert.get(), signerCert, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), signerCert, NID_key_usage, "critical,digitalSignature");
  }
  if (!options.extendedKeyUsage.empty()) {
    // Marked critical, as RFC 3161 demands of a time-stamping certificate; an empty option leaves
    // the extension out altogether.
    addExtension(cert.get(), signerCert, NID_ext_key_usage, ("critical," + options.extendedKeyUsage).c_str());
  }
  // Adds an extension with a made-up OID and the critical flag set. RFC 5280 has a verifier reject
  // a certificate with a critical extension it doesn't know.
  if (options.unknownCriticalExtension) {
    Asn1ObjPtr oid(check(OBJ_txt2obj("1.3.6.1.4.1.55555.1.1", 1), "oid"));
    OctetPtr value(check(ASN1_OCTET_STRING_new(), "octets"));
    const unsigned char derNull[] = {0x05, 0x00};
    check(ASN1_OCTET_STRING_set(value.get(), derNull, sizeof derNull), "octets");
    ExtPtr ext(check(X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), 1, value.get()), "extension"));
    check(X509_add_ext(cert.get(), ext.get(), -1), "add extension");
  }
  check(X509_sign(cert.get(), signerKey, digestNamed(options.signatureDigest)), "sign certificate");
  // The encodings are independent of the OpenSSL objects, which are freed on return.
  return Identity{toDER<X509, i2dCert>(cert.get()), toDER<EVP_PKEY, i2dKey>(key.get())};
}

namespace {

CertOptions caOptions(const std::string& commonName) {
  CertOptions options;
  options.subject = {{"C", "NL"}, {"O", "Morra Test"}, {"CN", commonName}};
  options.ca = true;
  options.key = KeyType::EcP256;  // EC keys are quick to make; RSA is covered by the TSA key
  // Valid long before the authorities' certificates, so that a chain can be
  // checked at the time of a token that an expired authority made.
  options.notBeforeUnix = kPkiNotBeforeUnix;
  // One year from the moment the test process creates the certificate.
  options.notAfter = 365 * 24 * 3600;
  options.extendedKeyUsage = "";
  return options;
}

// A leaf for signing tokens. Functions below start from these options and change just the property
// under test, so a rejection can be traced to that property.
CertOptions tsaOptions(const std::string& commonName, KeyType key) {
  CertOptions options;
  options.subject = {{"C", "NL"}, {"O", "Morra Test"}, {"OU", "Time"}, {"CN", commonName}};
  options.key = key;
  // Tokens of the tests carry fixed dates; they must lie within the signer's validity.
  options.notBeforeUnix = kPkiNotBeforeUnix;
  return options;
}

}  // namespace

// Made on first use and then shared by every TestPki in the process, because the static belongs to
// the function and not the object. Repeated calls return the same certificate, so separately built
// chains fit together.
const Identity& TestPki::root() const {
  static const Identity identity = makeCertificate(caOptions("Morra Test Root"), nullptr);
  return identity;
}

const Identity& TestPki::intermediate() const {
  // Calling root() here creates the issuer on demand, so tests can ask for the identities in any
  // order.
  static const Identity identity = makeCertificate(caOptions("Morra Test Intermediate"), &root());
  return identity;
}

const Identity& TestPki::tsaRsa() const {
  static const Identity identity = makeCertificate(tsaOptions("Morra Test TSA", KeyType::Rsa2048), &intermediate());
  return identity;
}

const Identity& TestPki::tsaEcdsa() const {
  static const Identity identity =
      makeCertificate(tsaOptions("Morra Test ECDSA TSA", KeyType::EcP256), &intermediate());
  return identity;
}

const Identity& TestPki::tsaExpired() const {
  static const Identity identity = [this] {
    CertOptions options = tsaOptions("Morra Test Expired TSA", KeyType::EcP256);
    // The fixed start has to be cleared, or makeCertificate would ignore the offset on the next
    // line.
    options.notBeforeUnix.reset();
    options.notBefore = -2 * 365 * 24 * 3600;
    // Valid from two years ago until one year ago: expired now, yet good for a token dated within
    // that year.
    options.notAfter = -365 * 24 * 3600;
    return makeCertificate(options, &intermediate());
  }();
  return identity;
}

const Identity& TestPki::tlsServer() const {
  static const Identity identity = [this] {
    CertOptions options = tsaOptions("Morra Test Web Server", KeyType::EcP256);
    // The certificate is sound in every other way, so only the purpose can disqualify it as a
    // time-stamping signer.
    options.extendedKeyUsage = "serverAuth";
    return makeCertificate(options, &intermediate());
  }();
  return identity;
}

const Identity& TestPki::noUsage() const {
  static const Identity identity = [this] {
    CertOptions options = tsaOptions("Morra Test Unrestricted Key", KeyType::EcP256);
    // Leaves the extended key usage out entirely, a different case from naming the wrong usage.
    options.extendedKeyUsage = "";
    return makeCertificate(options, &intermediate());
  }();
  return identity;
}

// Encodes a real request and lets OpenSSL's responder answer it, so the token has the structure a
// real authority would produce. Options cover both sides: the imprint hash and certificate request
// belong to the client, the rest to the authority.
std::string makeResponse(const Identity& tsa, const TokenOptions& options) {
  // The request, as a client would send it.
  TsReqPtr request(check(TS_REQ_new(), "request"));
  check(TS_REQ_set_version(request.get(), 1), "request version");
  Owned<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free> imprint(check(TS_MSG_IMPRINT_new(), "imprint"));
  Owned<X509_ALGOR, X509_ALGOR_free> algorithm(check(X509_ALGOR_new(), "algorithm"));
  // The algorithm parameters are an explicit ASN.1 NULL and not absent.
  check(X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(EVP_MD_get_type(digestNamed(options.imprintHash))), V_ASN1_NULL,
                        nullptr),
        "algorithm");
  check(TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get()), "imprint algorithm");
  // The request carries only this digest; the message itself is not part of the response.
  std::string digest = digestOf(options.imprintHash, options.message);
  check(TS_MSG_IMPRINT_set_msg(imprint.get(), reinterpret_cast<unsigned char*>(digest.data()),
                               static_cast<int>(digest.size())),
        "imprint message");
  check(TS_REQ_set_msg_imprint(request.get(), imprint.get()), "request imprint");
  // When certificates aren't requested the responder leaves them out of the token, and a verifier
  // has to get the signer's certificate elsewhere.
  check(TS_REQ_set_cert_req(request.get(), options.includeCerts ? 1 : 0), "certReq");
  std::string requestDER = toDER<TS_REQ, i2dReq>(request.get());

  // The authority's side.
  TsRespCtxPtr ctx(check(TS_RESP_CTX_new(), "response context"));
  CertPtr cert = parseCert(tsa.certDER);
  KeyPtr key = parseKey(tsa.keyDER);
  // OpenSSL refuses a certificate here that isn't fit for time stamping, so tokens by other
  // signers are made by re-signing a finished one with resignToken.
  check(TS_RESP_CTX_set_signer_cert(ctx.get(), cert.get()), "signer certificate");
  check(TS_RESP_CTX_set_signer_key(ctx.get(), key.get()), "signer key");
  check(TS_RESP_CTX_set_signer_digest(ctx.get(), digestNamed(options.signerDigest)), "signer digest");
  // Used because the request names no policy of its own.
  Asn1ObjPtr policy(check(OBJ_txt2obj("1.3.6.1.4.1.55555.2.1", 1), "policy"));
  check(TS_RESP_CTX_set_def_policy(ctx.get(), policy.get()), "policy");
  // The imprint hashes this authority accepts; a request with any other is rejected and ends in
  // the exception below.
  for (const char* md : {"md5", "sha1", "sha256", "sha384", "sha512"})
    check(TS_RESP_CTX_add_md(ctx.get(), digestNamed(md)), "md");
  Owned<STACK_OF(X509), freeCertStack> chain(sk_X509_new_null());
  // release() hands each certificate to the stack, which frees it with the rest.
  for (const std::string& der : options.chainDER) sk_X509_push(chain.get(), parseCert(der).release());
  if (!options.chainDER.empty()) check(TS_RESP_CTX_set_certs(ctx.get(), chain.get()), "chain");
  // With all three parts zero the accuracy field is left out of the token.
  if (options.accuracySeconds || options.accuracyMillis || options.accuracyMicros) {
    check(TS_RESP_CTX_set_accuracy(ctx.get(), options.accuracySeconds, options.accuracyMillis, options.accuracyMicros),
          "accuracy");
  }
  // Sets how many decimals of the second survive: 123456 microseconds with three digits becomes
  // .123.
  check(TS_RESP_CTX_set_clock_precision_digits(ctx.get(), options.precisionDigits), "precision");
  // A genTimeUnix of zero stands for the current time, so the epoch itself can't be asked for.
  FixedTime when{static_cast<long>(options.genTimeUnix != 0 ? options.genTimeUnix : std::time(nullptr)),
                 options.genTimeMicros};
  // The context keeps a pointer to when, which therefore has to live until the response has been
  // created.
  TS_RESP_CTX_set_time_cb(ctx.get(), fixedTimeCallback, &when);

  BioPtr in(check(BIO_new_mem_buf(requestDER.data(), static_cast<int>(requestDER.size())), "bio"));
  TsRespPtr response(check(TS_RESP_create_response(ctx.get(), in.get()), "create response"));
  // A refusal is also returned as a response object, so the null check above doesn't catch it;
  // status 0 means granted.
  if (ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(response.get()))) != 0) {
    throw std::runtime_error("test PKI: the response was not granted");
  }
  return toDER<TS_RESP, i2dResp>(response.get());
}

// Contains a status and no token, so passing the result to tokenOf throws.
std::string makeRejection() {
  TsRespPtr response(check(TS_RESP_new(), "response"));
  TsStatusPtr status(check(TS_STATUS_INFO_new(), "status"));
  check(TS_STATUS_INFO_set_status(status.get(), TS_STATUS_REJECTION), "status");
  check(TS_RESP_set_status_info(response.get(), status.get()), "status");
  return toDER<TS_RESP, i2dResp>(response.get());
}

// A response holds the status first and the token second; the token is returned with its own tag
// and length.
std::string tokenOf(const std::string& response) { return derChildren(derParse(response).content).at(1).whole; }

std::string wrapResponse(const std::string& token) {
  // The innermost element is an INTEGER 0, status granted, so the response header comes out as 30
  // 03 02 01 00 before the token.
  return derElement(0x30, derElement(0x30, derElement(0x02, std::string(1, '\0'))) + token);
}

// Re-encodes the outer layers with indefinite lengths, legal in BER but not in DER, without
// touching signed values. Do this last: derParse takes the 0x80 length byte for a length of zero,
// so the edit functions can't read the result.
std::string toBER(const std::string& token) {
  const std::string eoc(2, '\0');
  auto indefinite = [&](unsigned char tag, const std::string& content) {
    // The length byte 0x80 means the content runs until two zero bytes.
    return std::string(1, static_cast<char>(tag)) + '\x80' + content + eoc;
  };
  OpenedToken t(token);
  std::string signedData;
  for (const DerItem& field : t.signedData) {
    if (field.tag == 0x30) {  // encapContentInfo: OID, [0] { OCTET STRING }
      std::vector<DerItem> encap = derChildren(field.content);
      std::string octets = derParse(encap.at(1).content).content;
      std::string segments;
      // Cuts the content into pieces of 17 bytes: 40 bytes become 17, 17 and 6. A reader has to
      // join them again before it hashes or parses the content.
      for (std::size_t i = 0; i < octets.size(); i += 17) segments += derElement(0x04, octets.substr(i, 17));
      // 0x24 is an OCTET STRING with the constructed bit set, which is how BER marks one made of
      // segments.
      signedData += indefinite(0x30, encap.at(0).whole + indefinite(0xa0, indefinite(0x24, segments)));
    } else if (field.tag == 0xa0 || field.tag == 0x31) {
      // Only the wrapper of these sets changes. The certificates, signer infos and signed
      // attributes inside keep their DER bytes, so the signature still holds.
      signedData += indefinite(field.tag, field.content);
    } else {
      signedData += field.whole;
    }
  }
  return indefinite(0x30, t.infoFields.at(0).whole + indefinite(0xa0, indefinite(0x30, signedData)));
}

// edit receives the complete encoding of each field and may change, add or remove entries. Each
// string it leaves must be one whole element: an empty one throws, and bytes after the first
// element are dropped.
std::string editSignedData(const std::string& token, const std::function<void(std::vector<std::string>&)>& edit) {
  OpenedToken t(token);
  std::vector<std::string> fields = wholes(t.signedData);
  edit(fields);
  t.signedData.clear();
  for (const std::string& f : fields) t.signedData.push_back(derParse(f));
  return t.close();
}

std::string editSignerInfo(const std::string& token, const std::function<void(std::vector<std::string>&)>& edit) {
  return editSignedData(token, [&](std::vector<std::string>& fields) {
    // The signer infos are the last field of SignedData, so taking the back works whether or not
    // the optional certificates are there.
    std::vector<std::string> signers = wholes(derChildren(derParse(fields.back()).content));
    std::vector<std::string> signerFields = wholes(derChildren(derParse(signers.at(0)).content));
    edit(signerFields);
    // Only the first signer is edited; any others are put back unchanged.
    signers[0] = derElement(0x30, concat(signerFields));
    fields.back() = derElement(0x31, concat(signers));
  });
}

// Applies edit to the signed attributes of the first signer. With a signer given, the signature is
// renewed over the new attributes; with null the old signature stays, which yields a token whose
// signature no longer fits. digest selects the hash for signing but the algorithm fields aren't
// rewritten to match.
std::string editSignedAttributes(const std::string& token, const std::function<void(std::vector<std::string>&)>& edit,
                                 const Identity* signer, const std::string& digest) {
  return editSignerInfo(token, [&](std::vector<std::string>& fields) {
    for (std::string& field : fields) {
      // Within a signer info the tag 0xa0 marks the signed attributes; a token without them passes
      // through unchanged.
      if (static_cast<unsigned char>(field[0]) != 0xa0) continue;
      std::vector<std::string> attributes = wholes(derChildren(derParse(field).content));
      edit(attributes);
      const std::string content = concat(attributes);
      field = derElement(0xa0, content);
      if (signer == nullptr) continue;
      // RFC 5652 5.4: the signature covers the attributes under the SET OF tag.
      const std::string signature = signWith(*signer, digest, derElement(0x31, content));
      for (std::string& f : fields) {
        // The signature is the only OCTET STRING directly in the signer info when the signer is
        // identified by issuer and serial, so its tag is enough to find it.
        if (f[0] == 0x04) f = derElement(0x04, signature);
      }
    }
  });
}

std::string encapsulatedContent(const std::string& token) {
  OpenedToken t(token);
  // Index 2 follows the version and the digest algorithms, both mandatory, so the position is
  // fixed.
  std::vector<DerItem> encap = derChildren(t.signedData.at(2).content);
  return derParse(derParse(encap.at(1).whole).content).content;
}

// Neither the digest in the signed attributes nor the signature is updated, so the new content
// contradicts both.
std::string replaceContent(const std::string& token, const std::string& tstInfo) {
  return editSignedData(token, [&](std::vector<std::string>& fields) {
    std::vector<DerItem> encap = derChildren(derParse(fields.at(2)).content);
    fields[2] = derElement(0x30, encap.at(0).whole + derElement(0xa0, derElement(0x04, tstInfo)));
  });
}

// Hands a token to another signer in steps: replace the certificates, point the signer identifier
// at the new certificate, then rewrite the signing-certificate attribute and sign. Signing has to
// come last because the signature covers that attribute.
std::string resignToken(const std::string& token, const Identity& signer, const std::vector<std::string>& chainDER) {
  std::string certs = signer.certDER;
  for (const std::string& der : chainDER) certs += der;
  std::string swapped = editSignedData(token, [&](std::vector<std::string>& fields) {
    for (std::string& field : fields) {
      // Only replaces a certificate set that is already there; a token made without certificates
      // stays without.
      if (static_cast<unsigned char>(field[0]) == 0xa0) field = derElement(0xa0, certs);
    }
  });
  // Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0] version, serialNumber, signature, issuer, ... } ... }
  std::vector<DerItem> tbs = derChildren(derChildren(derParse(signer.certDER).content).at(0).content);
  // The identifier is issuer, then serial number, the reverse of their order in the certificate,
  // where the serial has index 1 and the issuer index 3.
  const std::string sid = derElement(0x30, tbs.at(3).whole + tbs.at(1).whole);
  swapped = editSignerInfo(swapped, [&](std::vector<std::string>& fields) { fields.at(1) = sid; });
  // The signing-certificate attribute names the new signer, in the version
  // the authority used.
  return editSignedAttributes(
      swapped,
      [&](std::vector<std::string>& attributes) {
        // At most one branch changes an attribute, since type was read before either; the
        // time-stamped content and its digest attribute stay as they were.
        for (std::string& attribute : attributes) {
          const std::string type = attributeType(attribute);
          if (type == kOidSigningCertificate) attribute = signingCertificateAttribute(signer, EssVersion::V1, &signer);
          if (type == kOidSigningCertificateV2) attribute = signingCertificateAttribute(signer, EssVersion::V2, &signer);
        }
      },
      &signer, "sha256");
}

// Builds the attribute that binds a token to its signer's certificate by hash. issuerSerialOf adds
// the issuer and serial number, and may be a different identity from cert, giving an attribute
// whose two halves disagree; null leaves that part out.
std::string signingCertificateAttribute(const Identity& cert, EssVersion version, const Identity* issuerSerialOf) {
  std::string id;
  std::string oid;
  if (version == EssVersion::V1) {
    // The first version of the attribute is fixed to SHA-1; the second can name its hash and
    // defaults to SHA-256.
    id = derElement(0x04, digestOf("sha1", cert.certDER));
    oid = std::string("\x2a\x86\x48\x86\xf7\x0d\x01\x09\x10\x02\x0c", 11);  // 1.2.840.113549.1.9.16.2.12
  } else {
    id = derElement(0x04, digestOf("sha256", cert.certDER));  // hashAlgorithm left at its default
    oid = std::string("\x2a\x86\x48\x86\xf7\x0d\x01\x09\x10\x02\x2f", 11);  // 1.2.840.113549.1.9.16.2.47
  }
  if (issuerSerialOf != nullptr) {
    std::vector<DerItem> tbs = derChildren(derChildren(derParse(issuerSerialOf->certDER).content).at(0).content);
    // 0xa4 marks a directory name among the general names, which are a list and so get a SEQUENCE
    // of their own; the serial number follows that list.
    id += derElement(0x30, derElement(0x30, derElement(0xa4, tbs.at(3).whole)) + tbs.at(1).whole);
  }
  // From the inside out: the certificate's identifier, the list of identifiers, and the attribute
  // value that holds the list.
  const std::string value = derElement(0x30, derElement(0x30, derElement(0x30, id)));
  return derElement(0x30, derElement(0x06, oid) + derElement(0x31, value));
}

std::string moveFirstCertificateLast(const std::string& token) {
  return editSignedData(token, [](std::vector<std::string>& fields) {
    for (std::string& field : fields) {
      if (static_cast<unsigned char>(field[0]) != 0xa0) continue;
      std::vector<std::string> certs = wholes(derChildren(derParse(field).content));
      // Turns A, B, C into B, C, A, so a verifier can't rely on the signer coming first. The set
      // must hold at least one certificate, and a single one stays where it is.
      std::rotate(certs.begin(), certs.begin() + 1, certs.end());
      field = derElement(0xa0, concat(certs));
    }
  });
}

std::string signWith(const Identity& identity, const std::string& digest, const std::string& data) {
  KeyPtr key = parseKey(identity.keyDER);
  MdCtxPtr ctx(check(EVP_MD_CTX_new(), "md ctx"));
  check(EVP_DigestSignInit(ctx.get(), nullptr, digestNamed(digest), nullptr, key.get()), "sign init");
  std::size_t length = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // Without an output buffer the call only reports the largest possible signature size.
  check(EVP_DigestSign(ctx.get(), nullptr, &length, bytes, data.size()), "sign");
  std::string signature(length, '\0');
  check(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes, data.size()),
        "sign");
  // ECDSA signatures vary in length and are often shorter than that maximum, so the unused tail is
  // cut off.
  signature.resize(length);
  return signature;
}

std::string signingTimeAttribute(std::int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[16];
  // UTCTime has a two-digit year and ends in Z: zero seconds gives 700101000000Z, 13 characters
  // plus the terminator. Readers place such years between 1950 and 2049.
  std::strftime(text, sizeof text, "%y%m%d%H%M%SZ", &tm);
  const std::string oid("\x2a\x86\x48\x86\xf7\x0d\x01\x09\x05", 9);
  return derElement(0x30, derElement(0x06, oid) + derElement(0x31, derElement(0x17, text)));
}

std::string attributeType(const std::string& attribute) {
  // The OID is kept with its tag and length, as the decoder expects.
  std::string oid = derChildren(derParse(attribute).content).at(0).whole;
  const auto* p = reinterpret_cast<const unsigned char*>(oid.data());
  Asn1ObjPtr object(check(d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(oid.size())), "oid"));
  char text[128];
  // The final 1 asks for dotted numbers even when OpenSSL knows a name for the OID, so results
  // compare equal to numeric constants.
  OBJ_obj2txt(text, sizeof text, object.get(), 1);
  return text;
}

// Handles tags of one byte only, which covers every element built here.
std::string derElement(unsigned char tag, const std::string& content) {
  return std::string(1, static_cast<char>(tag)) + lengthBytes(content.size()) + content;
}

// Reads the first element and ignores what follows it, which derChildren relies on to walk a
// sequence.
DerItem derParse(const std::string& whole) {
  if (whole.size() < 2) throw std::runtime_error("test DER: truncated");
  DerItem item;
  item.tag = static_cast<unsigned char>(whole[0]);
  std::size_t pos = 1;
  std::size_t length = static_cast<unsigned char>(whole[pos++]);
  // With the high bit set the low seven bits count the length bytes that follow: 82 01 2c means
  // two bytes and a length of 300.
  if (length & 0x80) {
    std::size_t count = length & 0x7f;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<unsigned char>(whole.at(pos++));
  }
  // Rejects content that runs past the end; length bytes that are cut off throw earlier, from
  // at().
  if (pos + length > whole.size()) throw std::runtime_error("test DER: truncated");
  item.content = whole.substr(pos, length);
  item.whole = whole.substr(0, pos + length);
  return item;
}

// Empty content gives an empty list. Each element takes at least two bytes, so the position
// advances on every turn and the loop ends.
std::vector<DerItem> derChildren(const std::string& content) {
  std::vector<DerItem> items;
  for (std::size_t pos = 0; pos < content.size();) {
    items.push_back(derParse(content.substr(pos)));
    pos += items.back().whole.size();
  }
  return items;
}

}  // namespace morra::testing
