#pragma once
// The EU trusted lists a user downloaded into a folder, read offline: the
// list of trusted lists (LOTL), signed by a key this program pins, and the
// national trusted lists (ETSI TS 119 612) that the verified LOTL vouches
// for, each an enveloped XML signature. What a verified national list says
// of its trust services (their type, identities and status over time) is
// what the qualification of a time-stamp token rests on (qualify.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"
#include "util/time.hpp"

namespace morra::trust {

// Service types and statuses as the lists name them.
inline constexpr const char* kQtstType = "http://uri.etsi.org/TrstSvc/Svctype/TSA/QTST";
inline constexpr const char* kGrantedStatus = "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/granted";

// One period of a service's history: from `from` on (until the next
// period's start), the service had this type and status.
struct ServicePeriod {
  std::string type;    // ServiceTypeIdentifier URI
  std::string status;  // ServiceStatus URI
  util::Instant from;  // StatusStartingTime
};

// One trust service of a national list.
struct TrustService {
  std::string territory;  // the list's SchemeTerritory, e.g. "NL"
  std::string provider;   // TSPName (the English name when there is one, else the first)
  std::string name;       // ServiceName (likewise)
  // The DER certificates of the service's digital identity (X509Certificate
  // elements of the current information and of every history instance),
  // each once.
  std::vector<std::string> certificates;
  // Oldest first; the last is the current ServiceInformation.
  std::vector<ServicePeriod> history;
  // The list the service was read from verified: signed by a certificate
  // that a verified LOTL pointer names for its territory.
  bool listVerified = false;
};

// What was found of one file in the folder.
struct ListReport {
  std::string file;       // the path read
  bool isLotl = false;    // the list of trusted lists
  std::string territory;  // SchemeTerritory ("EU" for the LOTL); empty when unreadable
  std::optional<util::Instant> issued;      // ListIssueDateTime
  std::optional<util::Instant> nextUpdate;  // NextUpdate/dateTime; none when the list states none
  bool signatureVerified = false;
  // Why the list is not trusted, when it is not: its signature, a signer
  // the LOTL does not name for its territory, a malformed or hostile
  // document, no verified LOTL; empty when it is trusted.
  std::string problem;
};

struct TrustedLists {
  std::vector<ListReport> lists;       // one per file read, in path order
  std::vector<TrustService> services;  // of every national list read, trusted or not (listVerified says)
};

// A LOTL signing certificate compiled into the program.
struct PinnedLotlSigner {
  std::string name;  // its subject, for list-pinned
  std::string der;
};
const std::vector<PinnedLotlSigner>& pinnedLotlSigners();

// The largest --lotl-signer file read: a certificate is a few KB.
inline constexpr std::uint64_t kMaxLotlSignerFileBytes = 1u << 20;

// The DER certificate of a file given with --lotl-signer: the first
// CERTIFICATE block of a PEM text, else the whole file as DER. Errors:
// "lotl-signer PATH: " and the reading error ("open PATH: ...", "read PATH:
// file larger than N bytes"), or "no certificate (PEM or DER)".
Result<std::string> readLotlSignerFile(const std::string& path);

// Reads every regular file of dir (not recursing) as a trusted list: the
// one whose signature a pinned or given LOTL signer (extraLotlSigners, DER)
// verifies is the LOTL; the others are national lists, trusted when a
// pointer of the verified LOTL names their territory and their signer.
// Files that are no trusted list are reported, never fatal. Errors: only
// when dir cannot be read ("open DIR: reason").
Result<TrustedLists> readTrustedLists(const std::string& dir, const std::vector<std::string>& extraLotlSigners);

}  // namespace morra::trust
