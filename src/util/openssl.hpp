#pragma once
// Owners for OpenSSL handles, one deleter per type, and the error-queue drain.
// Include only from .cpp files: headers of the project speak std types.
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <string>

namespace morra::util {

template <class T, void (*Free)(T*)>
struct OpenSSLDeleter {
  void operator()(T* p) const { Free(p); }
};

template <class T, void (*Free)(T*)>
using OpenSSLOwner = std::unique_ptr<T, OpenSSLDeleter<T, Free>>;

using BioPtr = OpenSSLOwner<BIO, BIO_free_all>;
using X509Ptr = OpenSSLOwner<X509, X509_free>;
using X509StorePtr = OpenSSLOwner<X509_STORE, X509_STORE_free>;
using X509StoreCtxPtr = OpenSSLOwner<X509_STORE_CTX, X509_STORE_CTX_free>;
using EvpPkeyPtr = OpenSSLOwner<EVP_PKEY, EVP_PKEY_free>;
using EvpMdCtxPtr = OpenSSLOwner<EVP_MD_CTX, EVP_MD_CTX_free>;
using Pkcs7Ptr = OpenSSLOwner<PKCS7, PKCS7_free>;
using CmsPtr = OpenSSLOwner<CMS_ContentInfo, CMS_ContentInfo_free>;
using TsRespPtr = OpenSSLOwner<TS_RESP, TS_RESP_free>;
using TsTstInfoPtr = OpenSSLOwner<TS_TST_INFO, TS_TST_INFO_free>;
using Asn1ObjectPtr = OpenSSLOwner<ASN1_OBJECT, ASN1_OBJECT_free>;
using Asn1StringPtr = OpenSSLOwner<ASN1_STRING, ASN1_STRING_free>;
using X509NamePtr = OpenSSLOwner<X509_NAME, X509_NAME_free>;

inline void freeX509Stack(STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); }
using X509StackPtr = OpenSSLOwner<STACK_OF(X509), freeX509Stack>;

// Empties OpenSSL's error queue and returns its first (oldest) entry as text,
// or fallback when the queue was empty. Call at the failing call so that no
// stale error leaks into the next check.
std::string drainOpenSSLErrors(const std::string& fallback);

}  // namespace morra::util
