// Reading one trusted list (ETSI TS 119 612 v2): the document parsed
// safely, its signature checked, then its data read from that same tree,
// by fixed paths from the root only:
//
//   TrustServiceStatusList
//     SchemeInformation            (exactly one)
//       TSLType, SchemeTerritory, ListIssueDateTime, NextUpdate/dateTime
//       PointersToOtherTSL/OtherTSLPointer*          (the LOTL)
//         ServiceDigitalIdentities/ServiceDigitalIdentity*/DigitalId*/X509Certificate
//         AdditionalInformation/OtherInformation*/{SchemeTerritory, TSLType}
//     TrustServiceProviderList?    (at most one)
//       TrustServiceProvider*
//         TSPInformation/TSPName/Name*[@xml:lang]
//         TSPServices/TSPService*
//           ServiceInformation     (the current period)
//           ServiceHistory/ServiceHistoryInstance*   (earlier periods)
//     ds:Signature                 (list_signature.hpp)
//
// A search of the whole tree by element name would also find what an
// attacker hid where the signature does not reach; nothing here searches.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trust/list_names.hpp"
#include "trust/list_reading.hpp"
#include "trust/list_signature.hpp"
#include "trust/safe_xml.hpp"
#include "util/base64.hpp"

namespace morra::trust {
namespace {

// Thrown inside this file only, caught in readTrustedList: the list is no
// trusted list, for this reason.
struct NotAList {
  std::string reason;
};

std::string trimmed(std::string text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && isSpace(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && isSpace(text[start])) ++start;
  return text.substr(start);
}

std::vector<xmlNode*> children(const xmlNode* node, const char* name) {
  std::vector<xmlNode*> out;
  if (node == nullptr) return out;
  for (xmlNode* child = node->children; child != nullptr; child = child->next)
    if (isElement(child, kTslNs, name)) out.push_back(child);
  return out;
}

// The one child of that name; none when absent; two are no trusted list.
xmlNode* child(const xmlNode* node, const char* name) {
  const std::vector<xmlNode*> found = children(node, name);
  if (found.size() > 1) throw NotAList{std::to_string(found.size()) + " " + name + " elements in one " +
                                       reinterpret_cast<const char*>(node->name)};
  return found.empty() ? nullptr : found.front();
}

std::string childText(const xmlNode* node, const char* name) {
  const xmlNode* found = child(node, name);
  return found ? trimmed(nodeText(found)) : std::string();
}

// An xsd:dateTime; the lists give UTC ("Z"), one without a zone is read as UTC.
std::optional<util::Instant> parseDateTime(const std::string& text) {
  if (auto t = util::parseRFC3339(text)) return t;
  return util::parseRFC3339(text + "Z");
}

std::optional<util::Instant> childTime(const xmlNode* node, const char* name, bool required) {
  const xmlNode* found = child(node, name);
  if (found == nullptr) {
    if (required) throw NotAList{std::string("no ") + name};
    return std::nullopt;
  }
  const std::string text = trimmed(nodeText(found));
  std::optional<util::Instant> t = parseDateTime(text);
  if (!t) throw NotAList{std::string(name) + " is no date-time: \"" + text + "\""};
  return t;
}

// The English one of a list of Name elements, else the first.
std::string preferredName(const xmlNode* names) {
  std::string first;
  bool haveFirst = false;
  for (xmlNode* name : children(names, "Name")) {
    XmlCharPtr lang(xmlGetNsProp(name, reinterpret_cast<const xmlChar*>("lang"), XML_XML_NAMESPACE));
    if (lang && xmlStrEqual(lang.get(), reinterpret_cast<const xmlChar*>("en"))) return trimmed(nodeText(name));
    if (!haveFirst) {
      first = trimmed(nodeText(name));
      haveFirst = true;
    }
  }
  return first;
}

void addCertificate(std::vector<std::string>& certificates, const xmlNode* certificate) {
  std::optional<std::string> der = util::decodeBase64(nodeText(certificate));
  if (!der || der->empty()) throw NotAList{"an X509Certificate that is no base64"};
  if (std::find(certificates.begin(), certificates.end(), *der) == certificates.end())
    certificates.push_back(std::move(*der));
}

// The X509Certificate elements of DigitalId* of an identity element.
void addIdentity(std::vector<std::string>& certificates, const xmlNode* identity) {
  for (xmlNode* id : children(identity, "DigitalId"))
    for (xmlNode* certificate : children(id, "X509Certificate")) addCertificate(certificates, certificate);
}

LotlPointer readPointer(const xmlNode* pointer) {
  LotlPointer out;
  for (xmlNode* identity : children(child(pointer, "ServiceDigitalIdentities"), "ServiceDigitalIdentity"))
    addIdentity(out.certificates, identity);
  for (xmlNode* other : children(child(pointer, "AdditionalInformation"), "OtherInformation")) {
    if (const xmlNode* territory = child(other, "SchemeTerritory")) out.territory = trimmed(nodeText(territory));
    if (const xmlNode* type = child(other, "TSLType")) out.tslType = trimmed(nodeText(type));
  }
  return out;
}

// One period of a service: ServiceInformation or ServiceHistoryInstance.
ServicePeriod readPeriod(const xmlNode* information, std::vector<std::string>& certificates) {
  ServicePeriod period;
  period.type = childText(information, "ServiceTypeIdentifier");
  period.status = childText(information, "ServiceStatus");
  if (period.type.empty() || period.status.empty()) throw NotAList{"a service without type or status"};
  period.from = *childTime(information, "StatusStartingTime", true);
  addIdentity(certificates, child(information, "ServiceDigitalIdentity"));
  return period;
}

TrustService readService(const xmlNode* service, const std::string& territory, const std::string& provider) {
  TrustService out;
  out.territory = territory;
  out.provider = provider;
  const xmlNode* information = child(service, "ServiceInformation");
  if (information == nullptr) throw NotAList{"a TSPService without ServiceInformation"};
  out.name = preferredName(child(information, "ServiceName"));
  const ServicePeriod current = readPeriod(information, out.certificates);
  for (xmlNode* instance : children(child(service, "ServiceHistory"), "ServiceHistoryInstance"))
    out.history.push_back(readPeriod(instance, out.certificates));
  std::stable_sort(out.history.begin(), out.history.end(),
                   [](const ServicePeriod& a, const ServicePeriod& b) { return a.from < b.from; });
  out.history.push_back(current);
  return out;
}

void readData(xmlNode* root, ListReading& reading) {
  const xmlNode* scheme = child(root, "SchemeInformation");
  if (scheme == nullptr) throw NotAList{"no SchemeInformation"};
  reading.tslType = childText(scheme, "TSLType");
  reading.report.territory = childText(scheme, "SchemeTerritory");
  if (reading.report.territory.empty()) throw NotAList{"no SchemeTerritory"};
  reading.report.isLotl = reading.tslType == kLotlType;
  reading.report.issued = childTime(scheme, "ListIssueDateTime", true);
  if (const xmlNode* next = child(scheme, "NextUpdate")) reading.report.nextUpdate = childTime(next, "dateTime", false);
  for (xmlNode* pointer : children(child(scheme, "PointersToOtherTSL"), "OtherTSLPointer"))
    reading.pointers.push_back(readPointer(pointer));

  for (xmlNode* provider : children(child(root, "TrustServiceProviderList"), "TrustServiceProvider")) {
    const std::string name = preferredName(child(child(provider, "TSPInformation"), "TSPName"));
    for (xmlNode* service : children(child(provider, "TSPServices"), "TSPService"))
      reading.services.push_back(readService(service, reading.report.territory, name));
  }
}

}  // namespace

ListReading readTrustedList(std::string file, std::string_view bytes) {
  ListReading reading;
  reading.report.file = std::move(file);
  Result<XmlDocPtr> doc = parseSafeXml(bytes);
  if (!doc) {
    reading.report.problem = doc.error().message;
    return reading;
  }
  xmlNode* root = xmlDocGetRootElement(doc->get());
  if (!isElement(root, kTslNs, "TrustServiceStatusList")) {
    reading.report.problem = "not a trusted list: the root element is not TrustServiceStatusList of " +
                             std::string(kTslNs);
    return reading;
  }
  // The signature first: it registers the IDs its references name, and it
  // refuses a document in which a second list could hide.
  const SignatureCheck signature = checkListSignature(doc->get());
  try {
    readData(root, reading);
  } catch (const NotAList& e) {
    // What was read of an unreadable list is not used.
    reading.pointers.clear();
    reading.services.clear();
    reading.report.problem = "not a trusted list: " + e.reason;
    return reading;
  }
  reading.signatureValid = signature.valid;
  reading.signerDer = signature.signerDer;
  if (!signature.valid) reading.report.problem = signature.problem;
  return reading;
}

}  // namespace morra::trust
