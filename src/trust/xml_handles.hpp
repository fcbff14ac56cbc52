#pragma once
// One owner per libxml2 and xmlsec handle this folder (and the tests'
// trusted-list builder) holds. It names the C libraries' types, so only .cpp
// files include it; the headers of trust/ speak in the project's own types.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <xmlsec/keys.h>
#include <xmlsec/xmldsig.h>

#include <memory>
#include <optional>
#include <string>

namespace morra::trust {

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct XmlParserCtxtFree {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};
struct XmlCharFree {
  void operator()(xmlChar* text) const { xmlFree(text); }
};
struct XmlSecDSigCtxFree {
  void operator()(xmlSecDSigCtx* ctx) const { xmlSecDSigCtxDestroy(ctx); }
};
struct XmlSecKeyFree {
  void operator()(xmlSecKey* key) const { xmlSecKeyDestroy(key); }
};

using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;
using XmlParserCtxtPtr = std::unique_ptr<xmlParserCtxt, XmlParserCtxtFree>;
using XmlCharPtr = std::unique_ptr<xmlChar, XmlCharFree>;
using XmlSecDSigCtxPtr = std::unique_ptr<xmlSecDSigCtx, XmlSecDSigCtxFree>;
using XmlSecKeyPtr = std::unique_ptr<xmlSecKey, XmlSecKeyFree>;

// The text of node's children (xmlNodeGetContent), empty when it has none.
inline std::string nodeText(const xmlNode* node) {
  XmlCharPtr text(xmlNodeGetContent(node));
  return text ? std::string(reinterpret_cast<const char*>(text.get())) : std::string();
}

// Whether node is an element named localName in namespace ns.
inline bool isElement(const xmlNode* node, const char* ns, const char* localName) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
         xmlStrEqual(node->ns->href, reinterpret_cast<const xmlChar*>(ns)) &&
         xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(localName));
}

// The value of node's attribute name (in no namespace); none when absent.
inline std::optional<std::string> attribute(const xmlNode* node, const char* name) {
  XmlCharPtr value(xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name)));
  if (!value) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(value.get()));
}

}  // namespace morra::trust
