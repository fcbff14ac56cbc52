/*
 * Writes trusted lists as XML text and signs them with an enveloped XML signature. The two list
 * functions join fragments from the shared helpers, which escape the text values they are given.
 * The text of either can then go to signTrustedList, which parses it, builds a signature template
 * inside the tree, lets xmlsec fill in the digests and the signature value, and dumps the result.
 * A failed check while signing aborts the process through broken, so no error comes back to the
 * caller.
 */
#include "support/trusted_list_builder.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/transforms.h>
#include <xmlsec/xmldsig.h>

#include <cstdio>
#include <cstdlib>

#include "trust/list_signature.hpp"
#include "trust/xml_handles.hpp"
#include "util/base64.hpp"
#include "util/html.hpp"

namespace morra::testing {
namespace {

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "trusted_list_builder: %s\n", what);
  std::abort();
}

// Text and attribute values escaped for XML: the HTML escaping serves, its
// "&#39;" being a character reference XML reads alike.
std::string escaped(const std::string& text) { return util::htmlEscape(text); }

// Puts all certificates into one identity, each in its own DigitalId; an empty list leaves an
// empty element.
std::string identity(const std::vector<std::string>& certificates) {
  std::string out = "<ServiceDigitalIdentity>";
  for (const std::string& der : certificates)
    out += "<DigitalId><X509Certificate>" + util::base64(der) + "</X509Certificate></DigitalId>";
  return out + "</ServiceDigitalIdentity>";
}

// Returns the fields without an enclosing element, because the caller wraps them either as the
// current ServiceInformation or as a ServiceHistoryInstance.
std::string period(const std::string& type, const std::string& status, const std::string& from,
                   const std::vector<std::string>& certificates, const std::string& name) {
  return "<ServiceTypeIdentifier>" + escaped(type) + "</ServiceTypeIdentifier><ServiceName><Name xml:lang=\"en\">" +
         escaped(name) + "</Name></ServiceName>" + identity(certificates) + "<ServiceStatus>" + escaped(status) +
         "</ServiceStatus><StatusStartingTime>" + escaped(from) + "</StatusStartingTime>";
}

// Leaves both the root and SchemeInformation open; the caller adds the remaining scheme fields and
// must close them. The default namespace declared here covers the elements that follow.
std::string schemeHead(const char* type, const std::string& territory) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<TrustServiceStatusList xmlns=\"http://uri.etsi.org/02231/v2#\" Id=\"TL-" +
         escaped(territory) +
         "\" TSLTag=\"http://uri.etsi.org/19612/TSLTag\">\n<SchemeInformation>\n"
         "<TSLVersionIdentifier>5</TSLVersionIdentifier>\n<TSLSequenceNumber>1</TSLSequenceNumber>\n<TSLType>" +
         std::string(type) + "</TSLType>\n<SchemeTerritory>" + escaped(territory) + "</SchemeTerritory>\n";
}

// NextUpdate is written even without a date, as an empty element, so a list with no next update
// differs from one lacking the field.
std::string dates(const std::string& issued, const std::optional<std::string>& nextUpdate) {
  return "<ListIssueDateTime>" + escaped(issued) + "</ListIssueDateTime>\n<NextUpdate>" +
         (nextUpdate ? "<dateTime>" + escaped(*nextUpdate) + "</dateTime>" : std::string()) + "</NextUpdate>\n";
}

}  // namespace

std::string nationalListXml(const NationalListOptions& options) {
  std::string xml = schemeHead("http://uri.etsi.org/TrstSvc/TrustedList/TSLType/EUgeneric", options.territory) +
                    dates(options.issued, options.nextUpdate) + "</SchemeInformation>\n<TrustServiceProviderList>\n";
  for (const TlProvider& provider : options.providers) {
    xml += "<TrustServiceProvider><TSPInformation><TSPName><Name xml:lang=\"en\">" + escaped(provider.name) +
           "</Name></TSPName></TSPInformation><TSPServices>\n";
    for (const TlService& service : provider.services) {
      xml += "<TSPService><ServiceInformation>" +
             period(service.type, service.status, service.from, service.certificatesDer, service.name) +
             "</ServiceInformation>";
      if (!service.history.empty()) {
        xml += "<ServiceHistory>";
        // Past periods have their own type, status, start and certificates but are written under
        // the service's current name.
        for (const TlPeriod& past : service.history)
          xml += "<ServiceHistoryInstance>" + period(past.type, past.status, past.from, past.certificatesDer, service.name) +
                 "</ServiceHistoryInstance>";
        xml += "</ServiceHistory>";
      }
      xml += "</TSPService>\n";
    }
    xml += "</TSPServices></TrustServiceProvider>\n";
  }
  return xml + "</TrustServiceProviderList>\n</TrustServiceStatusList>\n";
}

std::string lotlXml(const LotlOptions& options) {
  std::string xml =
      schemeHead("http://uri.etsi.org/TrstSvc/TrustedList/TSLType/EUlistofthelists", "EU") + "<PointersToOtherTSL>\n";
  for (const TlPointer& pointer : options.pointers) {
    xml += "<OtherTSLPointer><ServiceDigitalIdentities>";
    // One identity per certificate, unlike a service's: two certificates here give two
    // ServiceDigitalIdentity elements with one DigitalId each.
    for (const std::string& der : pointer.certificatesDer) xml += identity({der});
    xml += "</ServiceDigitalIdentities><TSLLocation>https://example.test/" + escaped(pointer.territory) +
           ".xml</TSLLocation><AdditionalInformation><OtherInformation><TSLType>"
           "http://uri.etsi.org/TrstSvc/TrustedList/TSLType/EUgeneric</TSLType></OtherInformation>"
           "<OtherInformation><SchemeTerritory>" +
           escaped(pointer.territory) + "</SchemeTerritory></OtherInformation></AdditionalInformation></OtherTSLPointer>\n";
  }
  // The dates come after the pointers here, while the national list has them straight after the
  // scheme head; both stay inside SchemeInformation.
  return xml + "</PointersToOtherTSL>\n" + dates(options.issued, options.nextUpdate) +
         "</SchemeInformation>\n</TrustServiceStatusList>\n";
}

std::string signTrustedList(const std::string& xml, const Identity& signer) {
  // xmlsec has to be initialised before its transform ids and key loader are used below.
  trust::ensureXmlSec();
  trust::XmlDocPtr doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET));
  if (!doc) broken("the list's XML does not parse");
  xmlNode* root = xmlDocGetRootElement(doc.get());

  // The signature method follows the key.
  const unsigned char* keyBytes = reinterpret_cast<const unsigned char*>(signer.keyDER.data());
  // This key object only serves to tell RSA from other keys and is freed at once; xmlsec loads its
  // own from the same DER later. The call advances keyBytes, hence the separate pointer.
  EVP_PKEY* pkey = d2i_AutoPrivateKey(nullptr, &keyBytes, static_cast<long>(signer.keyDER.size()));
  if (pkey == nullptr) broken("the signer's key does not parse");
  const bool rsa = EVP_PKEY_base_id(pkey) == EVP_PKEY_RSA;
  EVP_PKEY_free(pkey);

  // Any key that is not RSA gets the ECDSA method. The Id given here is what the Target attribute
  // below refers to.
  xmlNode* signature = xmlSecTmplSignatureCreateNsPref(
      doc.get(), xmlSecTransformExclC14NId, rsa ? xmlSecTransformRsaSha256Id : xmlSecTransformEcdsaSha256Id,
      X("sig-1"), X("ds"));
  if (signature == nullptr) broken("no signature template");
  xmlAddChild(root, signature);
  // The empty URI means the whole document that holds the signature. The enveloped transform must
  // cut the signature out before canonicalisation, or the digest would cover the element it is
  // stored in.
  xmlNode* whole = xmlSecTmplSignatureAddReference(signature, xmlSecTransformSha256Id, X("ref-whole"), X(""), nullptr);
  if (whole == nullptr || xmlSecTmplReferenceAddTransform(whole, xmlSecTransformEnvelopedId) == nullptr ||
      xmlSecTmplReferenceAddTransform(whole, xmlSecTransformExclC14NId) == nullptr)
    broken("no whole-document reference");
  // The signed properties sit inside the signature, which the enveloped transform removes from the
  // first reference, so they are only protected by this second one.
  xmlNode* props = xmlSecTmplSignatureAddReference(signature, xmlSecTransformSha256Id, nullptr, X("#xades-sig-1"),
                                                   X("http://uri.etsi.org/01903#SignedProperties"));
  if (props == nullptr || xmlSecTmplReferenceAddTransform(props, xmlSecTransformExclC14NId) == nullptr)
    broken("no SignedProperties reference");

  xmlNode* keyInfo = xmlSecTmplSignatureEnsureKeyInfo(signature, nullptr);
  if (keyInfo == nullptr) broken("no KeyInfo");
  // Reuses the namespace the template declared, so the added nodes get the same ds prefix.
  xmlNs* ds = xmlSearchNsByHref(doc.get(), signature, X("http://www.w3.org/2000/09/xmldsig#"));
  xmlNode* x509Data = xmlNewChild(keyInfo, ds, X("X509Data"), nullptr);
  xmlNewTextChild(x509Data, ds, X("X509Certificate"), X(util::base64(signer.certDER).c_str()));

  xmlNode* object = xmlSecTmplSignatureAddObject(signature, nullptr, nullptr, nullptr);
  if (object == nullptr) broken("no Object");
  // A child made without a namespace inherits its parent's, here the signature's, so the XAdES one
  // is declared on the new node and then set explicitly.
  xmlNode* qualifying = xmlNewChild(object, nullptr, X("QualifyingProperties"), nullptr);
  xmlNs* xades = xmlNewNs(qualifying, X("http://uri.etsi.org/01903/v1.3.2#"), X("xades"));
  xmlSetNs(qualifying, xades);
  xmlNewProp(qualifying, X("Target"), X("#sig-1"));
  xmlNode* signedProperties = xmlNewChild(qualifying, xades, X("SignedProperties"), nullptr);
  xmlAttr* id = xmlNewProp(signedProperties, X("Id"), X("xades-sig-1"));
  xmlNode* signatureProperties = xmlNewChild(signedProperties, xades, X("SignedSignatureProperties"), nullptr);
  // A fixed time keeps the signed properties independent of the clock.
  xmlNewTextChild(signatureProperties, xades, X("SigningTime"), X("2026-01-01T00:00:00Z"));
  // Without a DTD, libxml2 does not treat this attribute as an ID. Registering it lets the
  // reference to #xades-sig-1 resolve during signing; the registration belongs to this tree and is
  // not written out.
  if (xmlAddID(nullptr, doc.get(), X("xades-sig-1"), id) == nullptr) broken("the SignedProperties Id");

  trust::XmlSecDSigCtxPtr ctx(xmlSecDSigCtxCreate(nullptr));
  if (!ctx) broken("no signing context");
  // The context takes over the key and frees it when it is destroyed.
  ctx->signKey = xmlSecOpenSSLAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(signer.keyDER.data()),
                                               static_cast<xmlSecSize>(signer.keyDER.size()),
                                               xmlSecKeyDataFormatDer, nullptr, nullptr, nullptr);
  if (ctx->signKey == nullptr) broken("xmlsec cannot load the signer's key");
  // Fills the digest and signature values into the template in place, so it must come after every
  // node is added: a later change to the signed content would break the signature.
  if (xmlSecDSigCtxSign(ctx.get(), signature) < 0) broken("xmlSecDSigCtxSign failed");

  xmlChar* text = nullptr;
  int size = 0;
  // Dumps without reformatting, since added white space would change the content already digested.
  xmlDocDumpMemoryEnc(doc.get(), &text, &size, "UTF-8");
  if (text == nullptr) broken("the signed list cannot be written");
  std::string out(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
  xmlFree(text);
  return out;
}

}  // namespace morra::testing
