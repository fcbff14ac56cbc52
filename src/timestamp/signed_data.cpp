/*
 * Takes a time-stamp token's CMS wrapper apart into views of the input, with object identifiers
 * turned into dotted text; no signature is checked here. parseSignedData descends from the
 * ContentInfo into the SignedData and hands each signer element to parseSignerInfo.
 * parseSignedAttributes is a separate, later step, run on the [0] element that a signer's parts
 * keep whole. The readers only move forward, so the order of the calls is the order of the fields
 * in the grammar and can't be changed freely. digestByOid and digestOf serve the checks that
 * follow the parsing.
 */
#include "timestamp/signed_data.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

#include "timestamp/der.hpp"

namespace morra::verify {
namespace {

// Adds the common prefix to a lower-level DER error. parseSignerInfo returns its errors bare, so
// that parseSignedData puts the prefix on them just once.
Unexpected malformed(const Error& cause) { return wrap("pkcs7: malformed SignedData: ", cause); }

// AlgorithmIdentifier ::= SEQUENCE { algorithm OID, parameters ANY OPTIONAL }
Result<std::string> algorithmOf(der::Reader& reader) {
  auto algorithm = reader.expect(der::kSequence);
  if (!algorithm) return Unexpected(algorithm.error());
  // Parameters after the OID are neither read nor checked, so an absent field and an explicit NULL
  // give the same result. The caller's reader has already moved past the whole SEQUENCE.
  der::Reader fields(algorithm->content);
  auto oid = fields.expect(der::kOid);
  if (!oid) return Unexpected(oid.error());
  return der::oidText(oid->content);
}

// Takes the content of one SignerInfo, without its SEQUENCE header. An optional field is
// recognised by peeking at its tag and consumed only on a match, so an absent one leaves the
// reader at the field that follows.
Result<SignerInfoParts> parseSignerInfo(std::string_view encoding) {
  SignerInfoParts signer;
  der::Reader fields(encoding);
  auto version = fields.expect(der::kInteger);
  if (!version) return Unexpected(version.error());
  if (fields.peekTag() == der::kSequence) {
    auto sid = fields.next();
    if (!sid) return Unexpected(sid.error());
    der::Reader parts(sid->content);
    auto issuer = parts.expect(der::kSequence);
    if (!issuer) return Unexpected(issuer.error());
    auto serial = parts.expect(der::kInteger);
    if (!serial) return Unexpected(serial.error());
    // Both are kept with their headers: the certificate lookup compares the issuer with a complete
    // DER Name and decodes the serial as a complete INTEGER.
    signer.issuer = issuer->whole;
    signer.serial = serial->whole;
  } else {
    // A subject key identifier names no issuer and serial; no embedded
    // certificate will be found for it.
    auto sid = fields.expect(der::kContext0Primitive);
    if (!sid) return Unexpected(sid.error());
  }
  auto digest = algorithmOf(fields);
  if (!digest) return Unexpected(digest.error());
  signer.digestAlgorithm = *digest;
  if (fields.peekTag() == der::kContext0) {
    auto attributes = fields.next();
    if (!attributes) return Unexpected(attributes.error());
    signer.hasSignedAttributes = true;
    // The header is kept because the signature covers it too, once its tag byte has been replaced.
    signer.signedAttributes = attributes->whole;
  }
  auto signatureAlgorithm = algorithmOf(fields);
  if (!signatureAlgorithm) return Unexpected(signatureAlgorithm.error());
  signer.signatureAlgorithm = *signatureAlgorithm;
  auto signature = fields.expect(der::kOctetString);
  if (!signature) return Unexpected(signature.error());
  signer.signature = signature->content;
  if (fields.peekTag() == der::kContext1) {
    // Unsigned attributes are stepped over and not kept; without this step they would count as
    // trailing data below.
    auto unsignedAttributes = fields.next();
    if (!unsignedAttributes) return Unexpected(unsignedAttributes.error());
  }
  if (!fields.empty()) return fail("asn1: syntax error: trailing data in SignerInfo");
  return signer;
}

}  // namespace

Result<SignedDataParts> parseSignedData(std::string_view contentInfo) {
  auto info = der::readSingle(contentInfo);
  if (!info) return malformed(info.error());
  if (info->tag() != der::kSequence) {
    return fail("pkcs7: malformed SignedData: asn1: structure error: tags don't match");
  }
  der::Reader infoFields(info->content);
  auto contentType = infoFields.expect(der::kOid);
  if (!contentType) return malformed(contentType.error());
  auto type = der::oidText(contentType->content);
  if (!type) return malformed(type.error());
  // Compared before the content is opened, so another kind of CMS message is reported by its type
  // and not as a broken structure.
  if (*type != kOidSignedData) return fail("pkcs7: cannot parse data: unimplemented content type");
  auto explicitContent = infoFields.expect(der::kContext0);
  if (!explicitContent) return malformed(explicitContent.error());
  auto signedData = der::readSingle(explicitContent->content);
  if (!signedData) return malformed(signedData.error());
  if (signedData->tag() != der::kSequence) {
    return fail("pkcs7: malformed SignedData: asn1: structure error: tags don't match");
  }

  SignedDataParts parts;
  der::Reader fields(signedData->content);
  // The version and the digest set must be present, but their values are not used: each signer
  // names its own digest algorithm.
  auto version = fields.expect(der::kInteger);
  if (!version) return malformed(version.error());
  auto digestAlgorithms = fields.expect(der::kSet);
  if (!digestAlgorithms) return malformed(digestAlgorithms.error());
  auto encapsulated = fields.expect(der::kSequence);
  if (!encapsulated) return malformed(encapsulated.error());
  {
    der::Reader encapFields(encapsulated->content);
    auto eContentType = encapFields.expect(der::kOid);
    if (!eContentType) return malformed(eContentType.error());
    auto eContentTypeText = der::oidText(eContentType->content);
    if (!eContentTypeText) return malformed(eContentTypeText.error());
    parts.contentType = *eContentTypeText;
    // Absent content is no error here. hasContent then stays false, which tells it apart from
    // content that is present with zero length.
    if (encapFields.peekTag() == der::kContext0) {
      auto wrapper = encapFields.next();
      if (!wrapper) return malformed(wrapper.error());
      // The [0] is explicit, so the octets lie one level deeper: in A0 05 04 03 61 62 63 the
      // wrapper's content is 04 03 61 62 63 and the octets' content is 61 62 63.
      auto octets = der::readSingle(wrapper->content);
      if (!octets) return malformed(octets.error());
      // A constructed string splits its bytes over nested elements, whose headers would be
      // digested as if they were content.
      if (octets->constructed()) {
        return fail("pkcs7: malformed SignedData: asn1: structure error: constructed encapsulated content");
      }
      parts.hasContent = true;
      parts.content = octets->content;
    }
  }
  if (fields.peekTag() == der::kContext0) {
    auto certificates = fields.next();
    if (!certificates) return malformed(certificates.error());
    // This [0] is implicit and stands in for the SET tag, so the certificates follow directly,
    // with no inner element to open.
    der::Reader choices(certificates->content);
    while (!choices.empty()) {
      auto choice = choices.next();
      if (!choice) return malformed(choice.error());
      // Other certificate formats (attribute certificates and the like) carry
      // no X.509 certificate and are passed over.
      if (choice->tag() == der::kSequence) parts.certificates.push_back(choice->whole);
    }
  }
  // CRLs are stepped over so that the reader stands at signerInfos; nothing of them reaches the
  // result.
  if (fields.peekTag() == der::kContext1) {
    auto crls = fields.next();
    if (!crls) return malformed(crls.error());
  }
  auto signerInfos = fields.expect(der::kSet);
  if (!signerInfos) return malformed(signerInfos.error());
  if (!fields.empty()) return fail("pkcs7: malformed SignedData: asn1: syntax error: trailing data");
  der::Reader signers(signerInfos->content);
  // An empty SET gives an empty list and no error; verifySigners is what refuses a token without
  // signers.
  while (!signers.empty()) {
    auto signerInfo = signers.expect(der::kSequence);
    if (!signerInfo) return malformed(signerInfo.error());
    auto signer = parseSignerInfo(signerInfo->content);
    if (!signer) return malformed(signer.error());
    parts.signers.push_back(std::move(*signer));
  }
  return parts;
}

// The outer tag is not compared, so the element can be passed as received, with its [0] tag.
// Attributes keep the token's order, repeated types included, and choosing among them is left to
// the caller.
Result<std::vector<SignedAttribute>> parseSignedAttributes(std::string_view signedAttributes) {
  auto outer = der::readSingle(signedAttributes);
  if (!outer) return malformed(outer.error());
  std::vector<SignedAttribute> attributes;
  der::Reader reader(outer->content);
  while (!reader.empty()) {
    // Attribute ::= SEQUENCE { attrType OID, attrValues SET OF ANY }
    auto attribute = reader.expect(der::kSequence);
    if (!attribute) return malformed(attribute.error());
    der::Reader fields(attribute->content);
    auto type = fields.expect(der::kOid);
    if (!type) return malformed(type.error());
    auto values = fields.expect(der::kSet);
    if (!values) return malformed(values.error());
    auto oid = der::oidText(type->content);
    if (!oid) return malformed(oid.error());
    SignedAttribute entry;
    entry.type = *oid;
    der::Reader valueReader(values->content);
    // Only the first value is read. An empty value SET leaves valueTag at 0 and the value empty,
    // so a caller that expects a particular tag finds no match.
    if (!valueReader.empty()) {
      auto first = valueReader.next();
      if (!first) return malformed(first.error());
      entry.valueTag = first->tag();
      entry.value = first->content;
    }
    attributes.push_back(std::move(entry));
  }
  return attributes;
}

// The pointers are OpenSSL's own static objects and must not be freed. Callers have to test for
// nullptr, the only sign of an unsupported identifier.
const EVP_MD* digestByOid(std::string_view oid) {
  if (oid == "1.3.14.3.2.26") return EVP_sha1();
  if (oid == kOidSha256) return EVP_sha256();
  if (oid == "2.16.840.1.101.3.4.2.2") return EVP_sha384();
  if (oid == "2.16.840.1.101.3.4.2.3") return EVP_sha512();
  return nullptr;
}

std::string digestOf(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out, &length, md, nullptr) != 1) {
    // The queue is cleared so that this failure does not turn up in the message of a later,
    // unrelated one.
    ERR_clear_error();
    return {};
  }
  return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace morra::verify
