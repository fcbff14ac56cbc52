#pragma once
// The signature of a trusted list (ETSI TS 119 612 clause 5.7, XMLDSig with
// XAdES), checked by xmlsec1 on OpenSSL in the one shape the lists use: the
// root TrustServiceStatusList holds exactly one ds:Signature as a direct
// child, whose SignedInfo has exactly two references, one to the whole
// document (URI "", the enveloped-signature transform and exclusive
// canonicalisation) and one to the XAdES SignedProperties of that
// signature's own Object. Any other shape is refused before xmlsec runs, so
// that what a reader of the same document reads is what was signed: no
// second TrustServiceStatusList anywhere, no list element inside the
// signature, no reference to anything else. Includes xml_handles.hpp: for
// .cpp files only.
#include <cstddef>
#include <string>

#include "trust/xml_handles.hpp"

namespace morra::trust {

// The most certificates of a signature's KeyInfo tried as its signer (the
// lists carry one).
inline constexpr std::size_t kMaxSignerCandidates = 4;

struct SignatureCheck {
  // The signature verified under the key of signerDer, a certificate of the
  // signature's KeyInfo. Whether that certificate may sign this list is for
  // the caller to judge (it compares signerDer byte for byte with the
  // certificates it allows); nothing of KeyInfo is trusted here, no chain is
  // built.
  bool valid = false;
  std::string signerDer;
  std::string problem;  // why not valid, in words for the report
};

// Initialises libxml2 and xmlsec with its OpenSSL back end once per
// process, with xmlsec's error printing silenced. Thread-safe.
void ensureXmlSec();

// Checks the signature of doc, whose root must be a TrustServiceStatusList.
// Registers the Id attributes of the root and of the signature's
// SignedProperties as XML IDs (so "#id" references resolve to them alone).
SignatureCheck checkListSignature(xmlDoc* doc);

}  // namespace morra::trust
