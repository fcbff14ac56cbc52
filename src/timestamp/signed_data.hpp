#pragma once
// The pieces of a CMS SignedData (RFC 5652) that the time-stamp check needs,
// walked out of a ContentInfo in DER (see der::normaliseBER). All views point
// into the encoding passed in, which must outlive the result.
#include <string>
#include <string_view>
#include <vector>

#include <openssl/types.h>

#include "util/error.hpp"

namespace morra::verify {

inline constexpr std::string_view kOidSignedData = "1.2.840.113549.1.7.2";
inline constexpr std::string_view kOidSha256 = "2.16.840.1.101.3.4.2.1";

// The four digests a signer or a signing certificate attribute may name, by
// dotted OID: SHA-1, SHA-256, SHA-384, SHA-512; none for any other.
const EVP_MD* digestByOid(std::string_view oid);
// The digest of data; empty when OpenSSL fails.
std::string digestOf(const EVP_MD* md, std::string_view data);

struct SignerInfoParts {
  std::string_view issuer;      // IssuerAndSerialNumber's Name element; empty for a key-identifier signer
  std::string_view serial;      // its INTEGER element
  std::string digestAlgorithm;  // dotted OID
  bool hasSignedAttributes = false;
  std::string_view signedAttributes;  // the whole [0] element, exactly as received
  std::string signatureAlgorithm;     // dotted OID
  std::string_view signature;         // the signature bytes
};

inline constexpr std::string_view kOidTSTInfo = "1.2.840.113549.1.9.16.1.4";

struct SignedDataParts {
  std::string contentType;  // eContentType, dotted
  bool hasContent = false;
  std::string_view content;                    // the encapsulated content's octets
  std::vector<std::string_view> certificates;  // whole Certificate elements, in token order
  std::vector<SignerInfoParts> signers;
};

// Walks a ContentInfo:
//   ContentInfo ::= SEQUENCE { contentType OID, content [0] EXPLICIT ANY }
//   SignedData ::= SEQUENCE { version INTEGER, digestAlgorithms SET,
//     encapContentInfo SEQUENCE { eContentType OID, eContent [0] EXPLICIT OCTET STRING OPTIONAL },
//     certificates [0] IMPLICIT SET OPTIONAL, crls [1] IMPLICIT SET OPTIONAL,
//     signerInfos SET OF SignerInfo }
//   SignerInfo ::= SEQUENCE { version INTEGER,
//     sid IssuerAndSerialNumber SEQUENCE { issuer Name, serialNumber INTEGER } | [0] SubjectKeyIdentifier,
//     digestAlgorithm AlgorithmIdentifier, signedAttrs [0] IMPLICIT SET OPTIONAL,
//     signatureAlgorithm AlgorithmIdentifier, signature OCTET STRING, unsignedAttrs [1] IMPLICIT SET OPTIONAL }
// Errors: "pkcs7: cannot parse data: unimplemented content type" for another
// content type; "pkcs7: malformed SignedData: ..." for a broken structure.
Result<SignedDataParts> parseSignedData(std::string_view contentInfo);

// An attribute of a signed-attributes element: its type and the first value.
struct SignedAttribute {
  std::string type;  // dotted OID
  unsigned char valueTag = 0;
  std::string_view value;  // the first value's content
};
Result<std::vector<SignedAttribute>> parseSignedAttributes(std::string_view signedAttributes);

}  // namespace morra::verify
