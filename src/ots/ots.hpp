#pragma once
// OpenTimestamps: the proof reader, the check of a proof against a bundle's
// bytes, the independent Bitcoin confirmation, and the report section.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/input_bounds.hpp"
#include "ots/btc_chain.hpp"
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

// A bitcoin attestation whose block a header chain holds with the root the
// proof commits to.
struct BTCChainBlock {
  std::size_t Attestation = 0;  // its number in Attestations, from 1
  std::uint64_t BlockHeight = 0;
  std::string BlockHash;  // display order
  std::string BlockTime;  // RFC 3339 to the second, UTC
  std::uint64_t HeadersOnTop = 0;
  // The rule that decides, and its checkpoint: the next one at or above the
  // block (linked up to it), or the highest one (headers on top above it).
  ChainRule Rule = ChainRule::Depth;
  std::uint64_t CheckpointHeight = 0;
  bool Confirmed = false;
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
  // The bitcoin attestations (their numbers in Attestations, from 1) whose
  // block the supplied data gives another Merkle root: contradicted, not
  // merely unconfirmed.
  std::vector<std::size_t> BTCContradicted;
  // The attestations a header chain holds, in attestation order.
  std::vector<BTCChainBlock> BTCChain;
  bool Pass = false;
  std::vector<std::string> Errors;
  // The first entry of Errors that failed the check (an entry may only
  // inform, like the bytes after the tree); empty when none did.
  std::string FirstFault;
};

// Where one attestation stands: a bitcoin attestation that the block data
// (a supplied root, or a header chain deep enough) confirms, one that no
// block data confirms, one whose block the data gives another root; a
// pending attestation; one of an unknown kind.
enum class AttestationState { Confirmed, Unconfirmed, Contradicted, Pending, Unknown };

// The state of the attestation numbered number (from 1) in
// result.Attestations.
AttestationState attestationState(const OTSResult& result, std::size_t number);
// "confirmed", "unconfirmed", "contradicted", "pending", "unknown": the
// state as the JSON documents write it.
std::string_view attestationStateName(AttestationState state);


// Trusted Bitcoin Merkle roots by block height, roots in lower case.
using BlockTable = std::map<std::uint64_t, std::string>;

// A proof file (--ots) read as every caller reads it: a regular file
// (util::readFile) within kMaxProofBytes. Error: "read ots: ...".
Result<std::string> readProofFile(const std::string& path);

// Hashes the bundle file as a stream (it may be large), reads the proof file
// (readProofFile) and runs verifyOTSDigest with otsPath, as typed, as the
// display name. Errors: "read bundle: ...", "read ots: ..."; no result then.
Result<OTSResult> VerifyOTS(const std::string& bundlePath, const std::string& otsPath, bool requireBitcoin,
                            const std::optional<BlockTable>& blocks);
// verifyOTSDigest on the bundle's digest; never returns an error.
Result<OTSResult> VerifyOTSBytes(std::string_view bundle, std::string_view ots, bool requireBitcoin,
                                 const std::string& displayName, const std::optional<BlockTable>& blocks,
                                 const ChainCheck* chain = nullptr);

// The check proper, on the bundle's SHA-256 digest in lower-case hex (a
// caller hashes the bundle once for every check). Every fault of the proof
// is recorded in the result's Errors. An absent or empty table skips the
// Bitcoin confirmation. A header chain checked for the proof's heights
// (chain may be null) confirms attestations by proof of work beside the
// table's roots.
OTSResult verifyOTSDigest(std::string bundleSha256, std::string_view ots, bool requireBitcoin,
                          const std::string& displayName, const std::optional<BlockTable>& blocks,
                          const ChainCheck* chain = nullptr);

// The heights of the proof's bitcoin attestations (none when its tree cannot
// be read): the blocks a header chain must keep for it.
std::set<std::uint64_t> bitcoinHeights(std::string_view ots);

// Why a chain's block is confirmed or not, after "confirmed by proof of
// work: HASH, TIME, " or "not confirmed: ": "linked up to the checkpoint at
// height H", "N headers on top, above the highest checkpoint at height H";
// "not linked up to the checkpoint at height H", "only N headers on top".
std::string chainRuleText(const BTCChainBlock& block);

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
// Writes a header chain's findings, listed once for a report, as a JSON
// object: "failures", "moreFailures", "notes", "moreNotes".
void writeChainFindings(util::JsonWriter& json, const ChainCheck& findings);

}  // namespace morra::verify
