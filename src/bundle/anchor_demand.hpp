#pragma once
// What the strict flags demand of a piece of evidence: a time-stamp token
// (--require-pinned-tsa, --tsa-root, --require-qualified) and an OpenTimestamps proof
// (--ots-require-bitcoin). A demanded anchor that is not at hand fails the
// run; it never switches its check off.
#include <string>
#include <vector>

#include "ots/ots.hpp"
#include "timestamp/rfc3161.hpp"

namespace morra::verify {

struct AnchorDemands {
  bool requirePinnedTsa = false;  // --require-pinned-tsa
  bool tsaRoot = false;           // --tsa-root named an anchor file
  bool otsRequireBitcoin = false;  // --ots-require-bitcoin
  bool requireQualified = false;   // --require-qualified

  bool token() const { return requirePinnedTsa || tsaRoot || requireQualified; }
  bool proof() const { return otsRequireBitcoin; }
};

// The flags that demand a token: "--require-pinned-tsa", "--tsa-root",
// "--require-qualified", those present in that order; none when no token is
// demanded.
std::vector<std::string> tokenDemandFlags(const AnchorDemands& demands);

// Where the evidence came from, for the wording of what is missing.
enum class EvidenceShape { Bundle, Package };

// The failed time-stamp result that stands where the token's would: Pass
// false and one entry naming what is missing and which flag demanded it.
// bundleSha256 is the bundle's digest in hex.
TSRResult missingTokenResult(const AnchorDemands& demands, EvidenceShape shape, std::string bundleSha256);
// The same for a missing proof.
OTSResult missingProofResult(const AnchorDemands& demands, EvidenceShape shape, std::string bundleSha256);

}  // namespace morra::verify
