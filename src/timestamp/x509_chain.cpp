#include "timestamp/x509_chain.hpp"

#include <openssl/x509v3.h>

#include "timestamp/certificate_handle.hpp"
#include "util/openssl.hpp"

namespace morra::verify {
namespace {

// Security level 1 refuses keys under 80 bits of strength and signatures whose
// digest is MD5 or SHA-1 (rated below 80 bits) anywhere but on the anchor.
constexpr int kAuthLevel = 1;

std::string derOf(X509* cert) {
  unsigned char* encoded = nullptr;
  int length = i2d_X509(cert, &encoded);
  if (length <= 0) return {};
  std::string out(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
  OPENSSL_free(encoded);
  return out;
}

// The certificate carries an extended key usage extension that lists
// id-kp-timeStamping (RFC 3161 2.3). anyExtendedKeyUsage does not count.
bool allowsTimeStamping(X509* cert) {
  using UsagesPtr = util::OpenSSLOwner<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>;
  UsagesPtr usages(static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr)));
  ERR_clear_error();
  if (!usages) return false;
  for (int i = 0; i < sk_ASN1_OBJECT_num(usages.get()); ++i) {
    if (OBJ_obj2nid(sk_ASN1_OBJECT_value(usages.get(), i)) == NID_time_stamp) return true;
  }
  return false;
}

}  // namespace

Result<std::vector<std::string>> verifyChain(const std::vector<Certificate>& anchors,
                                             const std::vector<Certificate>& certs, const ChainTime& time) {
  if (certs.empty()) return fail("x509: no certificate to verify");
  ERR_clear_error();
  util::X509StorePtr store(X509_STORE_new());
  util::X509StackPtr untrusted(sk_X509_new_null());
  util::X509StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!store || !untrusted || !ctx) return fail(util::drainOpenSSLErrors("x509: out of memory"));
  for (const Certificate& anchor : anchors) {
    if (X509_STORE_add_cert(store.get(), x509Of(anchor)) != 1) {
      return fail(util::drainOpenSSLErrors("x509: cannot add trust anchor"));
    }
  }
  for (std::size_t i = 1; i < certs.size(); ++i) {
    X509* cert = x509Of(certs[i]);
    X509_up_ref(cert);
    if (sk_X509_push(untrusted.get(), cert) == 0) {
      X509_free(cert);
      return fail(util::drainOpenSSLErrors("x509: out of memory"));
    }
  }
  if (X509_STORE_CTX_init(ctx.get(), store.get(), x509Of(certs[0]), untrusted.get()) != 1) {
    return fail(util::drainOpenSSLErrors("x509: cannot start chain building"));
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());  // borrowed from ctx
  // Partial chains: an anchor ends the chain whether or not it is self-signed.
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
  X509_VERIFY_PARAM_set_auth_level(param, kAuthLevel);
  if (time.fixedUnixSeconds) X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(*time.fixedUnixSeconds));

  const int verified = X509_verify_cert(ctx.get());
  if (verified != 1) {
    const int code = X509_STORE_CTX_get_error(ctx.get());
    std::string message = code != X509_V_OK ? X509_verify_cert_error_string(code)
                                            : util::drainOpenSSLErrors("x509: chain building failed");
    ERR_clear_error();
    return fail(message);
  }
  // Only the signer's certificate is held to the time-stamping usage; the
  // issuers above it may carry any usage or none.
  if (!allowsTimeStamping(x509Of(certs[0]))) return fail("certificate is not valid for time stamping");
  std::vector<std::string> chain;
  STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(ctx.get());  // borrowed from ctx
  for (int i = 0; i < sk_X509_num(built); ++i) chain.push_back(derOf(sk_X509_value(built, i)));
  ERR_clear_error();
  return chain;
}

}  // namespace morra::verify
