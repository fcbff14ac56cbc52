#pragma once
// One trusted list's bytes read and its signature checked, before the
// folder's lists are judged together (trusted_lists.hpp): the steps of
// readTrustedLists, public so that the fuzz target and the tests run the
// same road on bytes.
#include <string>
#include <string_view>
#include <vector>

#include "trust/trusted_lists.hpp"

namespace morra::trust {

// A pointer of the LOTL to a national list (OtherTSLPointer): the territory
// and the certificates that may sign that list.
struct LotlPointer {
  std::string territory;                  // AdditionalInformation's SchemeTerritory
  std::string tslType;                    // AdditionalInformation's TSLType; empty when none
  std::vector<std::string> certificates;  // DER, of ServiceDigitalIdentities
};

struct ListReading {
  // file, territory and dates as read; problem when the document is no
  // trusted list or its signature fails. signatureVerified stays false
  // until judgeTrustedLists knows whether the signer may sign it.
  ListReport report;
  std::string tslType;
  bool signatureValid = false;  // verified under signerDer's key
  std::string signerDer;        // the KeyInfo certificate the signature verified under
  std::vector<LotlPointer> pointers;   // of a LOTL
  std::vector<TrustService> services;  // of a national list (listVerified false)
};

// Reads bytes (the file at path file) as a trusted list: parses it safely
// (safe_xml.hpp), checks its signature (list_signature.hpp) and reads the
// data of that same document. Never fails: what is wrong is the report's
// problem ("larger than N bytes", "has a DTD ...", "not a trusted list:
// ...", "signature does not verify", ...).
ListReading readTrustedList(std::string file, std::string_view bytes);

// The lists judged together: the LOTL is a reading of TSLType kLotlType whose
// signer is a pinned or given LOTL signer (DER); of several, the latest
// issued. The others are national lists, trusted when the LOTL has a pointer
// for their territory naming their signer. Readings stay in their order.
TrustedLists judgeTrustedLists(std::vector<ListReading> readings, const std::vector<std::string>& extraLotlSigners);

}  // namespace morra::trust
