/*
 * Checks a timestamp proof against a bundle's SHA-256 digest and, when block data is given, its
 * bitcoin attestations against Merkle roots. The verifying entry points reduce the bundle to a
 * digest and end in checkProof, which reads the proof front to back with one parser and stops at
 * the first part it cannot read. Findings gather in one OTSResult: record fails it, while a plain
 * push to Errors only informs. confirmBitcoin runs last, since it needs the parsed attestations,
 * and attestationState later derives the state of each from the lists it filled.
 */
#include "ots/ots.hpp"

#include <algorithm>

#include "ots/ots_reader.hpp"
#include "util/file.hpp"
#include "util/hex.hpp"
#include "util/sha256.hpp"
#include "util/time.hpp"
#include "util/unicode_text.hpp"

namespace morra::verify {
namespace {

// Fails the result with one finding.
void record(OTSResult& result, std::string text) {
  result.Pass = false;
  // Copied before the move below. Only the first failing text is kept, whatever informing entries
  // Errors already holds.
  if (result.FirstFault.empty()) result.FirstFault = text;
  result.Errors.push_back(std::move(text));
}

// An empty list gives "unknown", as does one with only unknown kinds; one bitcoin and one pending
// attestation are enough for "mixed", whatever else is there.
std::string statusOf(const std::vector<Attestation>& attestations) {
  bool bitcoin = false;
  bool pending = false;
  for (const Attestation& a : attestations) {
    bitcoin = bitcoin || a.Kind == "bitcoin";
    pending = pending || a.Kind == "pending";
  }
  if (bitcoin && pending) return "mixed";
  if (bitcoin) return "bitcoin";
  if (pending) return "pending";
  return "unknown";
}

// The header chain's findings in the proof's result: its failures fail the
// proof and its notes only inform, each one, or, when the report lists them
// once (findingsListedOnce), a line that counts them.
void recordChainFindings(OTSResult& result, const ChainCheck& chain) {
  // The counts add the listed findings and the further ones: 3 failures with moreFailures at 2 are
  // reported as 5 runs.
  if (chain.findingsListedOnce) {
    // The report lists the chain's findings once; each proof refers to them.
    const std::uint64_t failures = chain.failures.size() + chain.moreFailures;
    const std::uint64_t notes = chain.notes.size() + chain.moreNotes;
    if (failures > 0) {
      record(result, "btc-chain: " + std::to_string(failures) +
                         (failures == 1 ? " run of headers breaks" : " runs of headers break") +
                         " the rules (listed once with the header chain)");
    }
    if (notes > 0) {
      // Pushed without record, so Pass and FirstFault stay as they are.
      result.Errors.push_back("btc-chain: " + std::to_string(notes) +
                              (notes == 1 ? " run of headers is" : " runs of headers are") +
                              " not linked to a pinned or given checkpoint (listed once with the header chain)");
    }
    return;
  }
  for (const std::string& failure : chain.failures) record(result, failure);
  if (chain.moreFailures > 0) {
    record(result, "btc-chain: and " + std::to_string(chain.moreFailures) +
                       (chain.moreFailures == 1 ? " more run" : " more runs") + " of headers that break the rules");
  }
  // A run linked to no checkpoint confirms nothing, but is no fault.
  for (const std::string& note : chain.notes) result.Errors.push_back(note);
  if (chain.moreNotes > 0) {
    result.Errors.push_back("btc-chain: and " + std::to_string(chain.moreNotes) +
                            (chain.moreNotes == 1 ? " more run" : " more runs") +
                            " of headers not linked to a pinned or given checkpoint");
  }
}

// The attestation numbered number contradicted by block data that gives its
// block another root; mismatch says which ("block H: proof commits to ...").
void contradict(OTSResult& result, std::size_t number, std::string mismatch) {
  // The text goes to BTCMismatch alone; confirmBitcoin turns it into an error once it has gone
  // through the attestations. The number is kept and not the height, since two attestations may
  // name the same block with different roots.
  result.BTCMismatch.push_back(std::move(mismatch));
  result.BTCContradicted.push_back(number);
  result.Pass = false;
}

// A bitcoin attestation against the chain's block at its height: the
// block's root must be the committed one, and its rule must confirm it. A
// block its rule does not confirm adds its finding to unconfirmed.
void checkChainBlock(OTSResult& result, const Attestation& a, std::size_t number, const ChainBlock& b,
                     std::vector<std::string>& unconfirmed) {
  if (!merkleMatches(a.MerkleRoot, b.merkleRoot)) {
    contradict(result, number,
               "block " + std::to_string(a.BlockHeight) + ": proof commits to " + reverseHex(a.MerkleRoot) +
                   ", supplied " + reverseHex(b.merkleRoot));
    return;
  }
  result.BTCChain.push_back(BTCChainBlock{
      .Attestation = number,
      .BlockHeight = a.BlockHeight,
      .BlockHash = b.hash,
      .BlockTime = util::formatRFC3339Seconds(util::instantFromUnix(b.time, 0)),
      .HeadersOnTop = b.headersOnTop,
      .Rule = b.rule,
      .CheckpointHeight = b.checkpointHeight,
      .Confirmed = b.confirmed,
  });
  if (b.confirmed) {
    result.BTCConfirmed.push_back(a.BlockHeight);
  } else {
    result.Pass = false;
    // chainRuleText reads the entry just added, so the push into BTCChain must come first. The
    // finding waits in unconfirmed so that mismatches are listed before it.
    unconfirmed.push_back("btc-chain: block " + std::to_string(a.BlockHeight) +
                          ": not confirmed: " + chainRuleText(result.BTCChain.back()));
  }
}

// A bitcoin attestation against the root a row supplies for its height.
void checkSuppliedRoot(OTSResult& result, const Attestation& a, std::size_t number, const std::string& root) {
  if (merkleMatches(a.MerkleRoot, root)) {
    result.BTCConfirmed.push_back(a.BlockHeight);
  } else {
    // The supplied root is shown as the row holds it, because it may be in either byte order.
    contradict(result, number,
               "block " + std::to_string(a.BlockHeight) + ": proof commits to " + reverseHex(a.MerkleRoot) +
                   ", supplied " + root);
  }
}

// Tests every bitcoin attestation whose height the header chain holds or the
// user supplied against that root, in either byte order; the chain's block
// must also be confirmed by its rule (ChainRule). The chain's block stands
// before a supplied row of the same height.
void confirmBitcoin(OTSResult& result, const std::optional<BlockTable>& blocks, const ChainCheck* chain) {
  result.BTCHeadersProvided = true;
  if (chain) recordChainFindings(result, *chain);
  bool found = false;
  std::vector<std::string> unconfirmed;
  std::size_t number = 0;
  for (const Attestation& a : *result.Attestations) {
    // Counts attestations of every kind, so the number matches the position in Attestations: a
    // pending one followed by a bitcoin one gives the bitcoin one number 2.
    ++number;
    if (a.Kind != "bitcoin") continue;
    if (chain) {
      if (auto block = chain->blocks.find(a.BlockHeight); block != chain->blocks.end()) {
        found = true;
        checkChainBlock(result, a, number, block->second, unconfirmed);
        // A block its rule does not confirm also ends the matter here, so a supplied row cannot
        // confirm it instead.
        continue;
      }
    }
    if (!blocks) continue;
    if (auto row = blocks->find(a.BlockHeight); row != blocks->end()) {
      found = true;
      checkSuppliedRoot(result, a, number, row->second);
    }
  }
  // found turns on the height alone, so a wrong root at a known height is reported as a mismatch
  // and not as this.
  if (!found) record(result, "btc-headers: none of the supplied block heights appear in this proof");
  // Mismatches come before unconfirmed blocks: with one of each and no earlier fault, FirstFault
  // holds the mismatch.
  for (const std::string& mismatch : result.BTCMismatch) record(result, "btc-headers: " + mismatch);
  for (std::string& text : unconfirmed) record(result, std::move(text));
}

// The check on the bundle's digest; the bundle's bytes are not needed past it.
OTSResult checkProof(std::string bundleSha256, std::string_view ots, bool requireBitcoin,
                     const std::string& displayName, const std::optional<BlockTable>& blocks,
                     const ChainCheck* chain) {
  OTSResult result;
  result.OTSPath = displayName;
  result.BundleSHA256 = std::move(bundleSha256);
  result.RequireBitcoin = requireBitcoin;
  result.Pass = true;

  // Each read moves the one parser on, so the order of the steps below is the layout of the proof:
  // magic, version, file-hash op, digest, tree.
  otsParser reader(ots);
  if (auto magic = reader.expect(kOtsMagic); !magic) {
    record(result, "bad magic: " + magic.error().message);
    return result;
  }
  auto version = reader.readByte();
  if (!version) {
    record(result, "read version: " + version.error().message);
    return result;
  }
  if (*version != kOtsVersion) {
    record(result, "unsupported ots version " + std::to_string(*version));
    return result;
  }
  auto fileHashOp = reader.readByte();
  if (!fileHashOp) {
    record(result, "read file-hash op: " + fileHashOp.error().message);
    return result;
  }
  // The op decides how many bytes the digest has, so an unknown op leaves no way to find the tree.
  auto digestLength = cryptoOpDigestLen(*fileHashOp);
  if (!digestLength) {
    record(result, "unsupported file-hash op " + byteHex(*fileHashOp));
    return result;
  }
  auto digest = reader.readBytes(*digestLength);
  if (!digest) {
    record(result, "read file digest: " + digest.error().message);
    return result;
  }
  // Set before the op is judged, so a result refused for its op still carries the digest that was
  // read.
  result.OTSFileSHA256 = util::hexLower(*digest);
  if (*fileHashOp != kOpSha256) {
    record(result, "file-hash op " + byteHex(*fileHashOp) + " not supported by this verifier");
    return result;
  }

  // The two are compared as text, so bundleSha256 has to be lower-case hex; the same digest in
  // upper case would count as a mismatch. A mismatch fails the result, but the tree is still read
  // so that its attestations can be reported.
  result.HashesMatch = result.OTSFileSHA256 == result.BundleSHA256;
  if (!result.HashesMatch) {
    record(result,
           "file digest mismatch: bundle sha256=" + result.BundleSHA256 + " ots sha256=" + result.OTSFileSHA256);
  }

  // The tree commits to the proof's own digest, whatever the bundle's is.
  auto attestations = reader.parseTimestamp(std::string(*digest));
  // Returning here or earlier leaves Attestations unset and Status empty; attestationState then
  // answers Unknown for any number.
  if (!attestations) {
    record(result, "parse tree: " + attestations.error().message);
    return result;
  }
  // Bytes after the tree are reported but do not fail the proof.
  if (!reader.eof()) result.Errors.push_back("trailing bytes after tree: " + std::to_string(reader.remaining()));
  result.Attestations = std::move(*attestations);
  result.Status = statusOf(*result.Attestations);

  // A mixed proof meets the demand too. Presence is enough for this test, confirmed or not.
  if (requireBitcoin && result.Status != "bitcoin" && result.Status != "mixed") {
    record(result, "bitcoin attestation required but none present (run `ots upgrade`)");
  }
  // An empty table without a chain skips this step; otherwise the proof would fail because none of
  // its heights was found.
  if ((blocks && !blocks->empty()) || chain) confirmBitcoin(result, blocks, chain);
  return result;
}

}  // namespace

AttestationState attestationState(const OTSResult& result, std::size_t number) {
  // Numbers start at 1: 0 would wrap in the subtraction below, and one past the size would read
  // beyond the list.
  if (!result.Attestations || number == 0 || number > result.Attestations->size()) return AttestationState::Unknown;
  const Attestation& a = (*result.Attestations)[number - 1];
  if (a.Kind == "pending") return AttestationState::Pending;
  if (a.Kind != "bitcoin") return AttestationState::Unknown;
  const auto& contradicted = result.BTCContradicted;
  // Has to come before the confirmed list, which holds heights: if attestations 1 and 2 both name
  // block 100 and only 1 has the right root, 100 is in that list, yet 2 must come out
  // contradicted.
  if (std::find(contradicted.begin(), contradicted.end(), number) != contradicted.end()) {
    return AttestationState::Contradicted;
  }
  const auto& confirmed = result.BTCConfirmed;
  if (std::find(confirmed.begin(), confirmed.end(), a.BlockHeight) != confirmed.end()) {
    return AttestationState::Confirmed;
  }
  return AttestationState::Unconfirmed;
}

std::string_view attestationStateName(AttestationState state) {
  switch (state) {
    case AttestationState::Confirmed: return "confirmed";
    case AttestationState::Unconfirmed: return "unconfirmed";
    case AttestationState::Contradicted: return "contradicted";
    case AttestationState::Pending: return "pending";
    case AttestationState::Unknown: return "unknown";
  }
  // Reached only by a value outside the enumerators. With no default above, compilers can warn
  // when a new enumerator lacks its case.
  return {};
}

std::string chainRuleText(const BTCChainBlock& block) {
  const std::string height = std::to_string(block.CheckpointHeight);
  const std::string onTop = std::to_string(block.HeadersOnTop) + (block.HeadersOnTop == 1 ? " header" : " headers");
  if (block.Rule == ChainRule::LinkedToCheckpoint) {
    return (block.Confirmed ? "linked up to the checkpoint at height " : "not linked up to the checkpoint at height ") +
           height;
  }
  return block.Confirmed ? onTop + " on top, above the highest checkpoint at height " + height
                         : "only " + onTop + " on top";
}

Result<std::string> readProofFile(const std::string& path) {
  auto bytes = util::readFile(path, kMaxProofBytes);
  if (!bytes) return wrap("read ots: ", bytes.error());
  return bytes;
}

Result<OTSResult> VerifyOTS(const std::string& bundlePath, const std::string& otsPath, bool requireBitcoin,
                            const std::optional<BlockTable>& blocks) {
  // A bundle may be large: it is hashed as a stream, never held whole.
  auto bundleDigest = util::sha256File(bundlePath);
  if (!bundleDigest) return wrap("read bundle: ", bundleDigest.error());
  auto ots = readProofFile(otsPath);
  if (!ots) return Unexpected(std::move(ots).error());
  // No chain is passed, so only the table's roots can confirm an attestation on this path.
  return verifyOTSDigest(util::hexLower(*bundleDigest), *ots, requireBitcoin, otsPath, blocks);
}

Result<OTSResult> VerifyOTSBytes(std::string_view bundle, std::string_view ots, bool requireBitcoin,
                                 const std::string& displayName, const std::optional<BlockTable>& blocks,
                                 const ChainCheck* chain) {
  return verifyOTSDigest(util::sha256Hex(bundle), ots, requireBitcoin, displayName, blocks, chain);
}

OTSResult verifyOTSDigest(std::string bundleSha256, std::string_view ots, bool requireBitcoin,
                          const std::string& displayName, const std::optional<BlockTable>& blocks,
                          const ChainCheck* chain) {
  return checkProof(std::move(bundleSha256), ots, requireBitcoin, displayName, blocks, chain);
}

// Reads the proof in the order checkProof does, so a change to the layout must be made in both.
// Any op whose digest length is known will do here, not just SHA-256, and a block attested twice
// gives one height.
std::set<std::uint64_t> bitcoinHeights(std::string_view ots) {
  std::set<std::uint64_t> heights;
  otsParser reader(ots);
  if (!reader.expect(kOtsMagic)) return heights;
  auto version = reader.readByte();
  if (!version || *version != kOtsVersion) return heights;
  auto op = reader.readByte();
  if (!op) return heights;
  auto length = cryptoOpDigestLen(*op);
  if (!length) return heights;
  auto digest = reader.readBytes(*length);
  if (!digest) return heights;
  auto attestations = reader.parseTimestamp(std::string(*digest));
  if (!attestations) return heights;
  for (const Attestation& a : *attestations) {
    if (a.Kind == "bitcoin") heights.insert(a.BlockHeight);
  }
  return heights;
}

std::string reverseHex(std::string_view hex) {
  auto bytes = util::decodeHex(hex);
  if (!bytes) return std::string(hex);
  // Reverses bytes, not digits: 0A0b0c becomes 0c0b0a.
  return util::hexLower(std::string(bytes->rbegin(), bytes->rend()));
}

bool merkleMatches(std::string_view committed, std::string_view supplied) {
  std::string wanted = util::toLowerUnicode(util::trimSpace(supplied));
  std::string root = util::toLowerUnicode(committed);
  // Reversing the committed root alone covers both orders: a committed 0a0b matches a supplied "
  // 0B0A ", which is trimmed and lowered to 0b0a.
  return wanted == root || wanted == reverseHex(root);
}

}  // namespace morra::verify
