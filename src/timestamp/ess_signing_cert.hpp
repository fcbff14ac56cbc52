#pragma once
// The binding of a time-stamp token's signer certificate into what it signs:
// the ESS signing-certificate attributes (RFC 2634 5.4, RFC 5035 3), which
// RFC 3161 2.4.1 requires of every token. Without it the signed content does
// not say which certificate signed it, and another certificate with the same
// key could be put in its place.
//
//   SigningCertificate   ::= SEQUENCE { certs SEQUENCE OF ESSCertID, policies ... OPTIONAL }
//   SigningCertificateV2 ::= SEQUENCE { certs SEQUENCE OF ESSCertIDv2, policies ... OPTIONAL }
//   ESSCertID   ::= SEQUENCE { certHash OCTET STRING (SHA-1), issuerSerial IssuerSerial OPTIONAL }
//   ESSCertIDv2 ::= SEQUENCE { hashAlgorithm AlgorithmIdentifier DEFAULT id-sha256,
//                              certHash OCTET STRING, issuerSerial IssuerSerial OPTIONAL }
//   IssuerSerial ::= SEQUENCE { issuer GeneralNames, serialNumber INTEGER }
#include <vector>

#include "timestamp/certificate.hpp"
#include "timestamp/signed_data.hpp"
#include "util/error.hpp"

namespace morra::verify {

inline constexpr std::string_view kOidSigningCertificate = "1.2.840.113549.1.9.16.2.12";
inline constexpr std::string_view kOidSigningCertificateV2 = "1.2.840.113549.1.9.16.2.47";

// Checks that the signed attributes name signer as the signing certificate:
// the first ESSCertID of each signing-certificate attribute present (v1, v2
// or both) carries the hash of signer's DER encoding (SHA-1 for v1; the named
// digest, SHA-256 by default, for v2) and, when it has an issuerSerial, one
// directory name equal to signer's issuer and signer's serial number.
// Errors: "pkcs7: signing certificate attribute missing", "pkcs7: signing
// certificate attribute does not identify the signer certificate",
// "pkcs7: malformed signing certificate attribute: ...".
Result<void> checkSigningCertificate(const std::vector<SignedAttribute>& attributes, const Certificate& signer);

}  // namespace morra::verify
