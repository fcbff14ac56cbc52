#include "trust/safe_xml.hpp"

#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <mutex>
#include <string>

namespace morra::trust {
namespace {

// What the parser's callbacks found, reached through ctxt->_private.
struct ParseGuard {
  startElementNsSAX2Func startElement = nullptr;  // libxml2's own tree builder
  endElementNsSAX2Func endElement = nullptr;
  int depth = 0;
  bool hasDtd = false;
  bool tooDeep = false;
};

ParseGuard& guardOf(void* userData) {
  auto* ctxt = static_cast<xmlParserCtxt*>(userData);
  return *static_cast<ParseGuard*>(ctxt->_private);
}

// Called for "<!DOCTYPE": nothing of the declaration is read further, so
// neither its entities nor an external subset are ever looked at.
void refuseDoctype(void* userData, const xmlChar*, const xmlChar*, const xmlChar*) {
  guardOf(userData).hasDtd = true;
  xmlStopParser(static_cast<xmlParserCtxt*>(userData));
}

void startElementBounded(void* userData, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                         int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                         const xmlChar** attributes) {
  ParseGuard& guard = guardOf(userData);
  if (++guard.depth > kMaxListDepth) {
    guard.tooDeep = true;
    xmlStopParser(static_cast<xmlParserCtxt*>(userData));
    return;
  }
  guard.startElement(userData, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
                     attributes);
}

void endElementBounded(void* userData, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  ParseGuard& guard = guardOf(userData);
  --guard.depth;
  guard.endElement(userData, localname, prefix, uri);
}

// libxml2's message without its line feed.
std::string parserMessage(xmlParserCtxt* ctxt) {
  const xmlError* error = xmlCtxtGetLastError(ctxt);
  if (error == nullptr || error->message == nullptr) return "not well-formed XML";
  std::string message = error->message;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return "not well-formed XML: " + message + " (line " + std::to_string(error->line) + ")";
}

}  // namespace

Result<XmlDocPtr> parseSafeXml(std::string_view bytes) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { xmlInitParser(); });
  static_assert(kMaxListBytes < (1u << 31), "libxml2 takes the size as an int");
  if (bytes.size() > kMaxListBytes) return fail("larger than " + std::to_string(kMaxListBytes) + " bytes");

  XmlParserCtxtPtr ctxt(xmlNewParserCtxt());
  if (!ctxt || ctxt->sax == nullptr) return fail("out of memory");
  ParseGuard guard;
  guard.startElement = ctxt->sax->startElementNs;
  guard.endElement = ctxt->sax->endElementNs;
  ctxt->_private = &guard;
  ctxt->sax->internalSubset = refuseDoctype;
  ctxt->sax->externalSubset = nullptr;
  ctxt->sax->startElementNs = startElementBounded;
  ctxt->sax->endElementNs = endElementBounded;

  // No XML_PARSE_NOENT, DTDLOAD, DTDATTR, XINCLUDE or HUGE; NOBLANKS would
  // change the bytes the signature covers. Errors are read from the context,
  // never printed.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  XmlDocPtr doc(xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options));
  if (guard.hasDtd) return fail("has a DTD (a document type declaration is refused)");
  if (guard.tooDeep) return fail("nested deeper than " + std::to_string(kMaxListDepth) + " elements");
  // An undeclared prefix is only a namespace error to libxml2; an element
  // outside its namespace would be passed over by every check.
  if (!doc || !ctxt->wellFormed || !ctxt->nsWellFormed) return fail(parserMessage(ctxt.get()));
  // A document type node can only come from a declaration, refused above;
  // kept as a second guard should a parser path bypass the callback.
  if (doc->intSubset != nullptr || doc->extSubset != nullptr)
    return fail("has a DTD (a document type declaration is refused)");
  if (xmlDocGetRootElement(doc.get()) == nullptr) return fail("not well-formed XML: no root element");
  return doc;
}

}  // namespace morra::trust
