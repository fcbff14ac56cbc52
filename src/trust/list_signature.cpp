/*
 * Decides whether a trusted list's own XML signature holds, and under which certificate. The
 * document's form is judged first, with libxml2 alone: one list, one signature directly under the
 * root, and exactly two references, to the whole document and to the XAdES SignedProperties. That
 * step also registers the Ids xmlsec needs to resolve the second reference, so it has to come
 * before verification. The certificates found in KeyInfo are then tried in turn as bare keys until
 * one verifies. Whether that signer is entitled to sign the list is left open here.
 */
#include "trust/list_signature.hpp"

#include <libxml/valid.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/transforms.h>
#include <xmlsec/xmlsec.h>

#include <mutex>
#include <string_view>
#include <vector>

#include "trust/list_names.hpp"
#include "util/base64.hpp"

namespace morra::trust {
namespace {

// The element namespace carries a version and the reference Type below does not, so neither can be
// derived from the other.
constexpr const char* kXadesNs = "http://uri.etsi.org/01903/v1.3.2#";
constexpr std::string_view kSignedPropertiesType = "http://uri.etsi.org/01903#SignedProperties";
constexpr std::string_view kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr std::string_view kExcC14n = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr std::string_view kExcC14nComments = "http://www.w3.org/2001/10/xml-exc-c14n#WithComments";

// Accepts exclusive C14N and inclusive C14N 1.0 and 1.1, with or without comments. It serves
// SignedInfo and the SignedProperties reference; the whole-document reference is held to the
// exclusive pair.
bool isCanonicalisation(std::string_view uri) {
  return uri == kExcC14n || uri == kExcC14nComments || uri == "http://www.w3.org/TR/2001/REC-xml-c14n-20010315" ||
         uri == "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments" ||
         uri == "http://www.w3.org/2006/12/xml-c14n11" || uri == "http://www.w3.org/2006/12/xml-c14n11#WithComments";
}

void silentXmlSecError(const char*, int, const char*, const char*, const char*, int, const char*) {}

// The element children of node.
std::vector<xmlNode*> elementChildren(const xmlNode* node) {
  std::vector<xmlNode*> out;
  // Text, comments and white space are skipped, so callers can address children by position. The
  // node must not be null.
  for (xmlNode* child = node->children; child != nullptr; child = child->next)
    if (child->type == XML_ELEMENT_NODE) out.push_back(child);
  return out;
}

// Visits every element below (and including) root, in document order.
template <class Visit>
void forEachElement(xmlNode* root, Visit visit) {
  xmlNode* node = root;
  while (node != nullptr) {
    if (node->type == XML_ELEMENT_NODE) visit(node);
    // Children are followed for elements alone: an entity reference's children lead to its
    // declaration, outside the tree being walked. The climb below stops at root, so root's own
    // siblings are not visited.
    if (node->children != nullptr && node->type == XML_ELEMENT_NODE) {
      node = node->children;
      continue;
    }
    while (node != nullptr && node != root && node->next == nullptr) node = node->parent;
    if (node == nullptr || node == root) break;
    node = node->next;
  }
}

// A missing Algorithm becomes the empty string, which equals no accepted URI and so is refused
// wherever the value is compared.
std::string algorithmOf(const xmlNode* node) { return attribute(node, "Algorithm").value_or(""); }

// The transforms of a Reference, in order; none when its children are not
// (Transforms?, DigestMethod, DigestValue).
std::optional<std::vector<std::string>> referenceTransforms(const xmlNode* reference) {
  // An absent Transforms element gives an empty list, which is distinct from nullopt, the answer
  // for a malformed reference.
  std::vector<std::string> transforms;
  const std::vector<xmlNode*> children = elementChildren(reference);
  std::size_t at = 0;
  if (at < children.size() && isElement(children[at], kDsNs, "Transforms")) {
    for (xmlNode* transform : elementChildren(children[at])) {
      if (!isElement(transform, kDsNs, "Transform") || !elementChildren(transform).empty())
        return std::nullopt;  // a transform with parameters (XPath, InclusiveNamespaces) is no shape of ours
      transforms.push_back(algorithmOf(transform));
    }
    ++at;
  }
  // The count is tested before the indexing, which keeps both accesses in range. With Transforms
  // present at is 1 and three children are needed; without it at is 0 and two are needed.
  if (at + 2 != children.size() || !isElement(children[at], kDsNs, "DigestMethod") ||
      !isElement(children[at + 1], kDsNs, "DigestValue"))
    return std::nullopt;
  return transforms;
}

// The shape check: on success, the signature element and the certificates
// of its KeyInfo; else the problem.
struct Shape {
  // Points into the document, which must outlive it. Null means refused, with the reason in
  // problem.
  xmlNode* signature = nullptr;
  std::vector<std::string> certificates;  // DER
  std::string problem;
};

Shape checkShape(xmlDoc* doc) {
  Shape shape;
  xmlNode* root = xmlDocGetRootElement(doc);
  int lists = 0;
  int signatures = 0;
  forEachElement(root, [&](xmlNode* node) {
    // The namespace is ignored here, so an element of this name in a foreign namespace counts too,
    // as does the root itself.
    if (xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>("TrustServiceStatusList"))) ++lists;
    if (isElement(node, kDsNs, "Signature")) ++signatures;
  });
  if (lists != 1) {
    shape.problem = "holds " + std::to_string(lists) + " TrustServiceStatusList elements (one is accepted)";
    return shape;
  }
  if (signatures == 0) {
    shape.problem = "not signed (no ds:Signature)";
    return shape;
  }
  for (xmlNode* child : elementChildren(root))
    if (isElement(child, kDsNs, "Signature")) shape.signature = child;
  // Signatures were counted at any depth, while the pointer is set from the root's children. A
  // count of one together with a pointer therefore means both are the same element.
  if (signatures != 1 || shape.signature == nullptr) {
    shape.problem = signatures != 1 ? "holds " + std::to_string(signatures) + " signatures (one is accepted)"
                                    : "its signature is not a child of TrustServiceStatusList";
    shape.signature = nullptr;
    return shape;
  }
  // Nothing of the list may hide inside the signature, which the
  // enveloped-signature transform leaves out of what the signature covers.
  bool listInside = false;
  forEachElement(shape.signature, [&](xmlNode* node) {
    if (node->ns != nullptr && xmlStrEqual(node->ns->href, reinterpret_cast<const xmlChar*>(kTslNs))) listInside = true;
  });
  // Clears the signature pointer along with setting the reason, because checkListSignature
  // recognises a refusal by the null pointer.
  auto refuse = [&](std::string why) {
    shape.problem = "signature of an unaccepted shape: " + std::move(why);
    shape.signature = nullptr;
    return shape;
  };
  if (listInside) return refuse("trusted-list elements inside the signature");

  const std::vector<xmlNode*> parts = elementChildren(shape.signature);
  if (parts.empty() || !isElement(parts[0], kDsNs, "SignedInfo")) return refuse("no SignedInfo");
  xmlNode* signedInfo = parts[0];

  // The one SignedProperties: Signature/Object/QualifyingProperties/SignedProperties.
  xmlNode* signedProperties = nullptr;
  // Counted across all Object and QualifyingProperties elements of the signature, so a second
  // SignedProperties in another Object is refused as well.
  int signedPropertiesCount = 0;
  xmlNode* keyInfo = nullptr;
  for (xmlNode* part : parts) {
    if (isElement(part, kDsNs, "KeyInfo")) keyInfo = part;
    if (!isElement(part, kDsNs, "Object")) continue;
    for (xmlNode* qualifying : elementChildren(part)) {
      if (!isElement(qualifying, kXadesNs, "QualifyingProperties")) continue;
      for (xmlNode* properties : elementChildren(qualifying))
        if (isElement(properties, kXadesNs, "SignedProperties")) {
          signedProperties = properties;
          ++signedPropertiesCount;
        }
    }
  }
  if (signedPropertiesCount != 1) return refuse("not one XAdES SignedProperties in the signature's Object");
  const std::optional<std::string> propertiesId = attribute(signedProperties, "Id");
  if (!propertiesId || propertiesId->empty()) return refuse("the SignedProperties carry no Id");

  const std::vector<xmlNode*> info = elementChildren(signedInfo);
  // Both methods must be without child elements, which rules out parameters such as an
  // InclusiveNamespaces prefix list. Which signature algorithm is acceptable is settled later, by
  // the transforms enabled in verifiesUnder.
  if (info.size() < 2 || !isElement(info[0], kDsNs, "CanonicalizationMethod") ||
      !isElement(info[1], kDsNs, "SignatureMethod") || !elementChildren(info[0]).empty() ||
      !elementChildren(info[1]).empty())
    return refuse("SignedInfo does not open with CanonicalizationMethod and SignatureMethod");
  if (!isCanonicalisation(algorithmOf(info[0])))
    return refuse("canonicalisation method " + algorithmOf(info[0]));
  // Each flag can be set once, and a repeated reference falls through to the final refusal.
  // Passing both checks after the loop thus means exactly two references, the number verifiesUnder
  // expects.
  bool wholeDocument = false;
  bool properties = false;
  for (std::size_t i = 2; i < info.size(); ++i) {
    if (!isElement(info[i], kDsNs, "Reference")) return refuse("SignedInfo holds more than references");
    const std::optional<std::string> uri = attribute(info[i], "URI");
    const std::optional<std::string> type = attribute(info[i], "Type");
    const std::optional<std::vector<std::string>> transforms = referenceTransforms(info[i]);
    if (!uri || !transforms) return refuse("a reference without URI or of another form");
    // An empty URI stands for the document that holds the signature. The other accepted form is a
    // fragment: with the Id "xades-1" the URI must be "#xades-1" and the Type must match too.
    if (uri->empty() && !wholeDocument) {
      // The order matters: the signature has to be taken out before the rest is canonicalised into
      // the bytes that are digested.
      const bool exact = transforms->size() == 2 && (*transforms)[0] == kEnveloped &&
                         ((*transforms)[1] == kExcC14n || (*transforms)[1] == kExcC14nComments);
      if (!exact)
        return refuse("the whole-document reference's transforms are not enveloped-signature and exclusive "
                      "canonicalisation");
      wholeDocument = true;
    } else if (type && *type == kSignedPropertiesType && *uri == "#" + *propertiesId && !properties) {
      // No transform at all is allowed here, as XMLDSig then applies inclusive C14N 1.0 by
      // default.
      if (transforms->size() > 1 || (transforms->size() == 1 && !isCanonicalisation((*transforms)[0])))
        return refuse("the SignedProperties reference's transforms are not one canonicalisation");
      properties = true;
    } else {
      return refuse("a reference other than the whole document and its SignedProperties (URI \"" + *uri + "\")");
    }
  }
  if (!wholeDocument) return refuse("no reference to the whole document");
  if (!properties) return refuse("no reference to the XAdES SignedProperties");

  // The Ids the references may name, registered as `xmlsec1 --id-attr:Id
  // TrustServiceStatusList --id-attr:Id SignedProperties` does. A second
  // element with the same ID (an xml:id, say) makes registration fail.
  for (xmlNode* node : {root, signedProperties}) {
    // Without a DTD the parser does not treat a plain Id attribute as an identifier, so "#..."
    // would resolve to nothing unless it is registered. The root may lack an Id and is then
    // skipped.
    xmlAttr* id = xmlHasNsProp(node, reinterpret_cast<const xmlChar*>("Id"), nullptr);
    if (id == nullptr) continue;
    XmlCharPtr value(xmlNodeListGetString(doc, id->children, 1));
    if (!value) continue;
    // An Id already registered for this same attribute is fine, so a repeated check of one
    // document passes. If the root and the SignedProperties both carry "a", the root registers it
    // first and the second round finds the root's attribute and refuses.
    if (xmlGetID(doc, value.get()) != nullptr) {
      if (xmlGetID(doc, value.get()) != id) return refuse("two elements share the Id \"" +
                                                          std::string(reinterpret_cast<const char*>(value.get())) +
                                                          "\"");
      continue;
    }
    if (xmlAddID(nullptr, doc, value.get(), id) == nullptr) return refuse("the Id attributes cannot be registered");
  }

  if (keyInfo != nullptr)
    for (xmlNode* data : elementChildren(keyInfo)) {
      if (!isElement(data, kDsNs, "X509Data")) continue;
      for (xmlNode* certificate : elementChildren(data)) {
        if (!isElement(certificate, kDsNs, "X509Certificate")) continue;
        // The break leaves the current X509Data only, but the list stays full, so a later X509Data
        // stops at its first certificate. This bounds the number of verification attempts.
        if (shape.certificates.size() == kMaxSignerCandidates) break;
        // An entry that does not decode is passed over and takes no place under the limit; the
        // remaining certificates can still verify the signature.
        if (std::optional<std::string> der = util::decodeBase64(nodeText(certificate)); der && !der->empty())
          shape.certificates.push_back(std::move(*der));
      }
    }
  if (shape.certificates.empty()) {
    shape.problem = "its signature names no certificate (KeyInfo/X509Data/X509Certificate)";
    shape.signature = nullptr;
  }
  return shape;
}

// Whether the signature verifies under the key of the DER certificate.
bool verifiesUnder(xmlNode* signature, const std::string& certificateDer) {
  // Takes the public key out of the certificate; validity dates and issuers play no part in this
  // check. Data that does not load as a certificate returns false, and the caller moves on to the
  // next candidate.
  XmlSecKeyPtr key(xmlSecOpenSSLAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(certificateDer.data()),
                                                 static_cast<xmlSecSize>(certificateDer.size()),
                                                 xmlSecKeyDataFormatCertDer, nullptr, nullptr, nullptr));
  if (!key) return false;
  XmlSecDSigCtxPtr ctx(xmlSecDSigCtxCreate(nullptr));
  if (!ctx) return false;
  // The key is set, so xmlsec neither reads KeyInfo nor builds a chain.
  ctx->signKey = key.release();  // owned by ctx from here on
  // Limits references to the document itself, so verification never opens a file or a network
  // address named in a URI.
  ctx->enabledReferenceUris =
      static_cast<xmlSecTransformUriType>(xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument);
  // Once such a list has entries, xmlsec refuses reference transforms outside it. Digest methods
  // count among them, hence the SHA-2 entries; a reference digested with SHA-1 fails here, since
  // checkShape does not look at the digest algorithm.
  for (xmlSecTransformId id : {xmlSecTransformEnvelopedId, xmlSecTransformExclC14NId,
                               xmlSecTransformExclC14NWithCommentsId, xmlSecTransformInclC14NId,
                               xmlSecTransformInclC14NWithCommentsId, xmlSecTransformInclC14N11Id,
                               xmlSecTransformInclC14N11WithCommentsId, xmlSecTransformSha256Id,
                               xmlSecTransformSha384Id, xmlSecTransformSha512Id})
    if (xmlSecDSigCtxEnableReferenceTransform(ctx.get(), id) < 0) return false;
  // The same restriction for SignedInfo: its canonicalisation and the signature method, which must
  // be RSA or ECDSA with SHA-256, SHA-384 or SHA-512.
  for (xmlSecTransformId id :
       {xmlSecTransformExclC14NId, xmlSecTransformExclC14NWithCommentsId, xmlSecTransformInclC14NId,
        xmlSecTransformInclC14NWithCommentsId, xmlSecTransformInclC14N11Id, xmlSecTransformInclC14N11WithCommentsId,
        xmlSecTransformRsaSha256Id, xmlSecTransformRsaSha384Id, xmlSecTransformRsaSha512Id,
        xmlSecTransformEcdsaSha256Id, xmlSecTransformEcdsaSha384Id, xmlSecTransformEcdsaSha512Id})
    if (xmlSecDSigCtxEnableSignatureTransform(ctx.get(), id) < 0) return false;
  // A non-negative result only says that processing finished; a wrong signature or digest shows up
  // in the status, so both are tested.
  if (xmlSecDSigCtxVerify(ctx.get(), signature) < 0) return false;
  if (ctx->status != xmlSecDSigStatusSucceeded) return false;
  // Ties the result to the shape check: xmlsec must have processed the same two references that
  // were accepted there.
  return xmlSecPtrListGetSize(&ctx->signedInfoReferences) == 2;
}

}  // namespace

void ensureXmlSec() {
  // Concurrent first callers wait until the set-up has ended. An early return in the lambda still
  // counts as done, so a failed set-up is not tried again in this process.
  static std::once_flag initialised;
  std::call_once(initialised, [] {
    xmlInitParser();
    // Failures here leave every signature unverified ("does not verify"),
    // never a crash: xmlSecDSigCtxCreate fails without an initialised back end.
    if (xmlSecInit() < 0) return;
    if (xmlSecCheckVersion() != 1) return;
    if (xmlSecCryptoAppInit(nullptr) < 0) return;
    xmlSecCryptoInit();
    // Last, as the initialisers install their printing default: a failed
    // check is the report's problem text, never a line on standard error.
    xmlSecErrorsSetCallback(silentXmlSecError);
  });
}

SignatureCheck checkListSignature(xmlDoc* doc) {
  ensureXmlSec();
  SignatureCheck check;
  Shape shape = checkShape(doc);
  if (shape.signature == nullptr) {
    check.problem = shape.problem;
    return check;
  }
  // The first certificate that verifies is reported as the signer, whatever its position in
  // KeyInfo. Each attempt builds its own context, so a failed one leaves no key behind for the
  // next.
  for (const std::string& certificate : shape.certificates)
    if (verifiesUnder(shape.signature, certificate)) {
      check.valid = true;
      check.signerDer = certificate;
      return check;
    }
  check.problem = "signature does not verify";
  return check;
}

}  // namespace morra::trust
