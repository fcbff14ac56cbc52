/*
 * Renders one TrustedLists value in two forms, as text for a person and as JSON for a program. The
 * text is joined from strings that small helpers return, while the JSON goes straight into the
 * caller's writer. Both forms pick services with everQtst and share outOfDate and subjectOf, so
 * they agree on what is listed and what is stale. They differ in wording: the text shortens URIs
 * and passes list strings through displaySafe, the JSON hands the writer the strings unchanged.
 * The closing verdict is worked out twice, in verdictLine and in listsVerified, and the two
 * conditions must change together.
 */
#include "trust/trusted_lists_report.hpp"

#include <algorithm>
#include <string_view>

#include "timestamp/certificate.hpp"
#include "timestamp/dn_text.hpp"
#include "util/quote.hpp"
#include "util/sha256.hpp"

namespace morra::trust {
namespace {

// The last segment of a status or type URI ("granted", "TSA/QTST" for a
// type): the word a reader knows; the JSON keeps the whole URI.
std::string statusWord(std::string_view uri) {
  // A URI without a slash comes back whole; one that ends in a slash gives an empty word.
  const std::size_t slash = uri.rfind('/');
  return std::string(slash == std::string_view::npos ? uri : uri.substr(slash + 1));
}

std::string typeWord(std::string_view uri) {
  constexpr std::string_view kPrefix = "http://uri.etsi.org/TrstSvc/Svctype/";
  // Cutting a known prefix, not at the last slash, keeps the inner slash of "TSA/QTST". A type
  // outside the prefix is shown whole.
  return std::string(uri.starts_with(kPrefix) ? uri.substr(kPrefix.size()) : uri);
}

// A list that states no next update is never out of date, and one due exactly at now is still
// current.
bool outOfDate(const ListReport& list, const util::Instant& now) { return list.nextUpdate && *list.nextUpdate < now; }

// The subject of a DER certificate as RFC 2253 text; none when it does not parse.
std::optional<std::string> subjectOf(const std::string& der) {
  auto certificate = verify::Certificate::parseDER(der);
  if (!certificate) return std::nullopt;
  return verify::formatDistinguishedName(certificate->subject());
}

std::string listLines(const ListReport& list, const util::Instant& now) {
  std::string text = util::displaySafe(list.file) + "\n";
  // An empty territory stands for a list that could not be read, so its problem is the only thing
  // printed and the fields below are skipped.
  if (list.territory.empty()) return text + "  not read:    " + util::displaySafe(list.problem) + "\n";
  text += "  territory:   " + util::displaySafe(list.territory) + (list.isLotl ? " (list of trusted lists)" : "") + "\n";
  text += "  issued:      " + (list.issued ? util::formatRFC3339Seconds(*list.issued) : std::string("(not stated)")) +
          "\n";
  text += "  next update: " +
          (list.nextUpdate ? util::formatRFC3339Seconds(*list.nextUpdate) + (outOfDate(list, now) ? " (out of date)" : "")
                           : std::string("none stated")) +
          "\n";
  // The problem appears here only when the signature did not verify.
  text += "  signature:   " +
          (list.signatureVerified ? std::string("verified") : "not trusted: " + util::displaySafe(list.problem)) + "\n";
  return text;
}

std::string serviceLines(const TrustService& service) {
  std::string text = util::displaySafe(service.territory) + "  " + util::displaySafe(service.provider) + ": " +
                     util::displaySafe(service.name) + "\n";
  text += std::string("  list:        ") + (service.listVerified ? "verified" : "not trusted") + "\n";
  for (const std::string& der : service.certificates) {
    const std::optional<std::string> subject = subjectOf(der);
    text += "  certificate: " + (subject ? util::displaySafe(*subject) : std::string("(no readable X.509 certificate)")) +
            "\n";
    // The hash is taken over the stored DER bytes, so a certificate that does not parse can still
    // be identified by it.
    text += "    SHA-256:   " + util::sha256Hex(der) + "\n";
  }
  text += "  history:\n";
  for (const ServicePeriod& period : service.history) {
    text += "    " + util::formatRFC3339Seconds(period.from) + "  " + util::displaySafe(statusWord(period.status));
    // One QTST period is enough for a service to be listed, so its other periods may have another
    // type; only those name it.
    if (period.type != kQtstType) text += " (type " + util::displaySafe(typeWord(period.type)) + ")";
    text += "\n";
  }
  return text;
}

std::string verdictLine(const TrustedLists& lists) {
  const bool lotl = std::any_of(lists.lists.begin(), lists.lists.end(),
                                [](const ListReport& list) { return list.isLotl && list.signatureVerified; });
  // This case comes first: without a verified list of trusted lists, verified national lists are
  // not mentioned at all.
  if (!lotl) return "result: no verified list of trusted lists\n";
  const auto national = std::count_if(lists.lists.begin(), lists.lists.end(), [](const ListReport& list) {
    return !list.isLotl && list.signatureVerified;
  });
  if (national == 0) return "result: the list of trusted lists verified, no national list verified\n";
  // One national list gives "1 national list verified", three give "3 national lists verified".
  return "result: the list of trusted lists and " + std::to_string(national) + " national list" +
         (national == 1 ? "" : "s") + " verified\n";
}

}  // namespace

bool everQtst(const TrustService& service) {
  // An empty history gives false, which leaves the service out of both reports.
  return std::any_of(service.history.begin(), service.history.end(),
                     [](const ServicePeriod& period) { return period.type == kQtstType; });
}

bool listsVerified(const TrustedLists& lists) {
  bool lotl = false;
  bool national = false;
  // The conditional yields the flag itself, not a copy, so |= updates the one that matches the
  // list's kind. A verified list of trusted lists therefore never counts as a national one, and no
  // lists at all give false.
  for (const ListReport& list : lists.lists) (list.isLotl ? lotl : national) |= list.signatureVerified;
  return lotl && national;
}

std::string formatQualifiedReport(const TrustedLists& lists, const util::Instant& now) {
  std::string text = "trusted lists read: " + std::to_string(lists.lists.size()) + "\n";
  for (const ListReport& list : lists.lists) text += listLines(list, now);
  // The services are gathered apart because their count is printed above them and is known only
  // after the loop.
  std::string services;
  std::size_t count = 0;
  for (const TrustService& service : lists.services) {
    if (!everQtst(service)) continue;
    ++count;
    services += serviceLines(service);
  }
  text += "\nqualified time-stamping services (" + std::string(kQtstType) + "): " + std::to_string(count) + "\n";
  text += services;
  text += "\n" + verdictLine(lists);
  return text;
}

void writeQualifiedJson(util::JsonWriter& json, const TrustedLists& lists, const util::Instant& now) {
  // Writes only a value, so the key must already have been written when this is called.
  auto timeOrNull = [&json](const std::optional<util::Instant>& t) {
    if (t) {
      json.string(util::formatRFC3339Seconds(*t));
    } else {
      json.null();
    }
  };
  json.beginObject().key("lists").beginArray();
  for (const ListReport& list : lists.lists) {
    json.beginObject().key("file").string(list.file).key("isLotl").boolean(list.isLotl).key("territory");
    // The key written just above still waits for its value, so both branches must write exactly
    // one.
    if (list.territory.empty()) {
      json.null();
    } else {
      json.string(list.territory);
    }
    json.key("issued");
    timeOrNull(list.issued);
    json.key("nextUpdate");
    timeOrNull(list.nextUpdate);
    // A null nextUpdate comes with outOfDate false, so a consumer has to read both to tell a
    // current list from an undated one.
    json.key("outOfDate").boolean(outOfDate(list, now)).key("signatureVerified").boolean(list.signatureVerified);
    json.key("problem");
    if (list.problem.empty()) {
      json.null();
    } else {
      json.string(list.problem);
    }
    json.endObject();
  }
  json.endArray().key("services").beginArray();
  for (const TrustService& service : lists.services) {
    if (!everQtst(service)) continue;
    json.beginObject()
        .key("territory")
        .string(service.territory)
        .key("provider")
        .string(service.provider)
        .key("name")
        .string(service.name)
        .key("listVerified")
        .boolean(service.listVerified)
        .key("certificates")
        .beginArray();
    for (const std::string& der : service.certificates) {
      json.beginObject().key("subject");
      // A certificate that does not parse keeps its entry, with a null subject beside its hash.
      if (const std::optional<std::string> subject = subjectOf(der)) {
        json.string(*subject);
      } else {
        json.null();
      }
      json.key("sha256").string(util::sha256Hex(der)).endObject();
    }
    json.endArray().key("history").beginArray();
    for (const ServicePeriod& period : service.history)
      json.beginObject()
          .key("type")
          .string(period.type)
          .key("status")
          .string(period.status)
          .key("from")
          .string(util::formatRFC3339Seconds(period.from))
          .endObject();
    json.endArray().endObject();
  }
  // True exactly when the text report ends with its success line.
  json.endArray().key("pass").boolean(listsVerified(lists)).endObject();
}

}  // namespace morra::trust
