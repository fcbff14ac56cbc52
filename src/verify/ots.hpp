#pragma once
// OpenTimestamps: the proof reader, the check of a proof against a bundle's
// bytes, the independent Bitcoin confirmation, and the report section.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "verify/input_bounds.hpp"
#include "util/error.hpp"

namespace morra::util {
class JsonWriter;
}

namespace morra::verify {

struct Attestation {
  std::string Kind;  // "bitcoin", "pending" or "unknown"
  std::string URI;
  std::uint64_t BlockHeight = 0;
  std::string UnknownTag;
  std::string MerkleRoot;  // the message at the attestation, hex
};

struct OTSResult {
  std::string OTSPath;
  std::string BundleSHA256;
  std::string OTSFileSHA256;
  bool HashesMatch = false;
  std::optional<std::vector<Attestation>> Attestations;  // none when the tree was not read
  std::string Status;
  bool RequireBitcoin = false;
  bool BTCHeadersProvided = false;
  std::vector<std::uint64_t> BTCConfirmed;
  std::vector<std::string> BTCMismatch;
  bool Pass = false;
  std::vector<std::string> Errors;
};


// Trusted Bitcoin Merkle roots by block height, roots in lower case.
using BlockTable = std::map<std::uint64_t, std::string>;

// Hashes the bundle file as a stream (it may be large), reads the proof file
// whole and runs the check of VerifyOTSBytes with otsPath, as typed, as the
// display name. Errors: "read bundle: ...", "read ots: ..."; no result then.
Result<OTSResult> VerifyOTS(const std::string& bundlePath, const std::string& otsPath, bool requireBitcoin,
                            const std::optional<BlockTable>& blocks);
// The check proper; never returns an error: every fault of the proof is
// recorded in the result's Errors. An absent or empty table skips the
// Bitcoin confirmation.
Result<OTSResult> VerifyOTSBytes(std::string_view bundle, std::string_view ots, bool requireBitcoin,
                                 const std::string& displayName, const std::optional<BlockTable>& blocks);

// The same check on the bundle's SHA-256 digest in lower-case hex, for a
// caller that has hashed the bundle once for every check.
OTSResult VerifyOTSDigest(std::string bundleSha256, std::string_view ots, bool requireBitcoin,
                          const std::string& displayName, const std::optional<BlockTable>& blocks);

// Whether a supplied root (trimmed, any letter case) is the committed root in
// internal or in explorer byte order.
bool merkleMatches(std::string_view committed, std::string_view supplied);
// The same bytes in reverse order as lower-case hex; text that is no valid
// hex comes back unchanged.
std::string reverseHex(std::string_view hex);

// The OpenTimestamps section of the human report (ots_report.cpp); begins
// with a line feed.
std::string FormatHumanReport(const OTSResult& result);
// Writes the result as the "ots" member's JSON object.
void writeJSON(util::JsonWriter& json, const OTSResult& result);

}  // namespace morra::verify
