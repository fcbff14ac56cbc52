#pragma once
// The signature check of a CMS SignedData's signers against the certificates
// embedded with it. No chain is built and no trust store consulted here.
#include <cstddef>
#include <vector>

#include "timestamp/certificate.hpp"
#include "timestamp/signed_data.hpp"
#include "util/error.hpp"

namespace morra::verify {

// Checks every signer of signedData; certs are signedData.certificates parsed.
// Per signer (RFC 5652 5.4, 5.6): the certificate named by issuer and serial
// number; signed attributes (RFC 3161 demands them), a SHA-1/256/384/512
// digest algorithm, the message-digest attribute equal to the content's
// digest, the signing time (when present) within the certificate's validity,
// the signature taken over the signed attributes exactly as received,
// re-tagged as SET OF, and a signing-certificate attribute that names the
// certificate (ess_signing_cert.hpp). Signatures: RSA PKCS #1 v1.5, ECDSA or
// Ed25519 with one of those digests.
// Returns the index in certs of the first signer's certificate; the error is
// the first failed rule's message ("pkcs7: ..." or OpenSSL's own).
Result<std::size_t> verifySigners(const SignedDataParts& signedData, const std::vector<Certificate>& certs);

}  // namespace morra::verify
