/*
 * Checks an OpenTimestamps proof against a bundle's SHA-256 and reports the outcome as text or
 * JSON. Both entry points reduce the bundle to a lower-case hex digest and hand it to checkProof,
 * which reads the proof front to back: magic, version, hash op, digest, then the tree of
 * attestations. Findings gather in one OTSResult; a fault in the header or the tree ends the check
 * early, while a digest mismatch lets it go on. The attestations then give the status and, when
 * block roots were supplied, are compared with them.
 */
#include "verify/ots.hpp"

#include "util/file.hpp"
#include "util/hex.hpp"
#include "util/json_writer.hpp"
#include "util/quote.hpp"
#include "util/sha256.hpp"
#include "util/unicode_text.hpp"
#include "verify/manifest.hpp"
#include "verify/ots_reader.hpp"
#include "verify/rfc3161.hpp"

namespace morra::verify {
namespace {

// Fails the result with one finding.
void record(OTSResult& result, std::string text) {
  result.Pass = false;
  result.Errors.push_back(std::move(text));
}

// Attestations of other kinds do not affect the outcome once a bitcoin or pending one is present.
// An empty list gives "unknown", as does a list with neither kind.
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

// Tests every bitcoin attestation whose height the user supplied against the
// supplied root, in either byte order.
void confirmBitcoin(OTSResult& result, const BlockTable& blocks) {
  // Attestations must be filled before this runs, since the loop below dereferences it without a
  // test; checkProof calls it only after the tree has been read.
  result.BTCHeadersProvided = true;
  bool found = false;
  for (const Attestation& a : *result.Attestations) {
    if (a.Kind != "bitcoin") continue;
    auto supplied = blocks.find(a.BlockHeight);
    if (supplied == blocks.end()) continue;
    // Set for a mismatch as well, so the finding about absent heights appears only when no bitcoin
    // attestation has a supplied height.
    found = true;
    if (merkleMatches(a.MerkleRoot, supplied->second)) {
      result.BTCConfirmed.push_back(a.BlockHeight);
    } else {
      // The proof's root is shown byte-reversed, the order block explorers use, while the supplied
      // one is shown as it was given.
      result.BTCMismatch.push_back("block " + std::to_string(a.BlockHeight) + ": proof commits to " +
                                   reverseHex(a.MerkleRoot) + ", supplied " + supplied->second);
      result.Pass = false;
    }
  }
  // This finding and the mismatches below exclude each other: a mismatch needs a height that was
  // found.
  if (!found) record(result, "btc-headers: none of the supplied block heights appear in this proof");
  for (const std::string& mismatch : result.BTCMismatch) result.Errors.push_back("btc-headers: " + mismatch);
}

// The check on the bundle's digest; the bundle's bytes are not needed past it.
OTSResult checkProof(std::string bundleSha256, std::string_view ots, bool requireBitcoin,
                     const std::string& displayName, const std::optional<BlockTable>& blocks) {
  OTSResult result;
  result.OTSPath = displayName;
  result.BundleSHA256 = std::move(bundleSha256);
  result.RequireBitcoin = requireBitcoin;
  result.Pass = true;

  // Each read moves the reader on, so the order of the steps below is the layout of the proof. The
  // early returns leave Attestations without a value and Status empty, which sets a proof that was
  // not read apart from one without attestations.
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
  // The op decides how many digest bytes follow, so an unknown op must stop the read: the start of
  // the tree could not be found.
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
  // Stored before the op is judged, so the report can show the digest even when its hash type is
  // turned down on the next line.
  result.OTSFileSHA256 = util::hexLower(*digest);
  if (*fileHashOp != kOpSha256) {
    record(result, "file-hash op " + byteHex(*fileHashOp) + " not supported by this verifier");
    return result;
  }

  // Both sides must be lower-case hex, as this is a plain text comparison. A mismatch fails the
  // result but does not return, so the attestations are still listed.
  result.HashesMatch = result.OTSFileSHA256 == result.BundleSHA256;
  if (!result.HashesMatch) {
    record(result,
           "file digest mismatch: bundle sha256=" + result.BundleSHA256 + " ots sha256=" + result.OTSFileSHA256);
  }

  // The tree commits to the proof's own digest, whatever the bundle's is.
  auto attestations = reader.parseTimestamp(std::string(*digest));
  if (!attestations) {
    record(result, "parse tree: " + attestations.error().message);
    return result;
  }
  // Bytes after the tree are reported but do not fail the proof.
  if (!reader.eof()) result.Errors.push_back("trailing bytes after tree: " + std::to_string(reader.remaining()));
  result.Attestations = std::move(*attestations);
  result.Status = statusOf(*result.Attestations);

  // A "mixed" proof also meets the requirement, since that status needs at least one bitcoin
  // attestation.
  if (requireBitcoin && result.Status != "bitcoin" && result.Status != "mixed") {
    record(result, "bitcoin attestation required but none present (run `ots upgrade`)");
  }
  if (blocks && !blocks->empty()) confirmBitcoin(result, *blocks);
  return result;
}

// Go's %v of a list of integers: "[5 7]".
std::string heightList(const std::vector<std::uint64_t>& heights) {
  std::string out = "[";
  for (std::size_t i = 0; i < heights.size(); ++i) {
    if (i > 0) out += ' ';
    out += std::to_string(heights[i]);
  }
  return out + "]";
}

}  // namespace

Result<OTSResult> VerifyOTS(const std::string& bundlePath, const std::string& otsPath, bool requireBitcoin,
                            const std::optional<BlockTable>& blocks) {
  // A bundle may be large: it is hashed as a stream, never held whole.
  auto bundleDigest = util::sha256File(bundlePath);
  // The bundle is read first, so when both files are unreadable the error names the bundle.
  if (!bundleDigest) return wrap("read bundle: ", bundleDigest.error());
  auto ots = util::readFile(otsPath, kMaxProofFileBytes);
  if (!ots) return wrap("read ots: ", ots.error());
  return checkProof(util::hexLower(*bundleDigest), *ots, requireBitcoin, otsPath, blocks);
}

Result<OTSResult> VerifyOTSBytes(std::string_view bundle, std::string_view ots, bool requireBitcoin,
                                 const std::string& displayName, const std::optional<BlockTable>& blocks) {
  return checkProof(util::sha256Hex(bundle), ots, requireBitcoin, displayName, blocks);
}

std::string reverseHex(std::string_view hex) {
  auto bytes = util::decodeHex(hex);
  if (!bytes) return std::string(hex);
  // Reverses whole bytes, not characters: "0a0b0c" becomes "0c0b0a".
  return util::hexLower(std::string(bytes->rbegin(), bytes->rend()));
}

bool merkleMatches(std::string_view committed, std::string_view supplied) {
  std::string wanted = util::toLowerUnicode(util::trimSpace(supplied));
  std::string root = util::toLowerUnicode(committed);
  // A committed root that is not valid hex comes back from reverseHex unchanged, so the second
  // comparison then merely repeats the first.
  return wanted == root || wanted == reverseHex(root);
}

std::string FormatHumanReport(const OTSResult& result) {
  std::string out;
  out += "\nots:        " + passLabel(result.Pass) + "\n";
  out += "  ots file:        " + util::displaySafe(result.OTSPath) + "\n";
  out += "  bundle sha256:   " + shortHash(result.BundleSHA256) + "\n";
  out += "  ots digest:      " + shortHash(result.OTSFileSHA256) + "  (" + boolTag(result.HashesMatch, "match", "mismatch") +
         ")\n";
  out += "  status:          " + result.Status + "\n";
  // The text report shows an unread tree and an empty list alike; writeJSON keeps them apart as
  // null and an empty array.
  if (!result.Attestations || result.Attestations->empty()) {
    out += "  attestations:    (none)\n";
  } else {
    out += "  attestations:    " + std::to_string(result.Attestations->size()) + "\n";
    std::size_t number = 0;
    for (const Attestation& a : *result.Attestations) {
      out += "    [" + std::to_string(++number) + "] ";
      if (a.Kind == "bitcoin") {
        out += "bitcoin  block=" + std::to_string(a.BlockHeight) + "  root=" + shortHash(a.MerkleRoot) + "\n";
      } else if (a.Kind == "pending") {
        out += "pending  uri=" + util::displaySafe(a.URI) + "\n";
      } else {
        out += a.Kind + "  tag=" + a.UnknownTag + "\n";
      }
    }
  }
  if (result.BTCHeadersProvided) {
    const std::size_t confirmed = result.BTCConfirmed.size();
    // Three outcomes: matches only, matches beside mismatches, and no match at all. With two
    // confirmed blocks and one mismatch the second form gives both counts; a lone mismatch falls
    // to the last form, with its details among the findings below.
    if (confirmed > 0 && result.BTCMismatch.empty()) {
      out += "  btc confirm:     " + std::to_string(confirmed) + " block(s) match supplied roots " +
             heightList(result.BTCConfirmed) + " (independent Bitcoin confirmation)\n";
    } else if (confirmed > 0) {
      out += "  btc confirm:     " + std::to_string(confirmed) + " confirmed " + heightList(result.BTCConfirmed) +
             ", " + std::to_string(result.BTCMismatch.size()) + " MISMATCH\n";
    } else {
      out += "  btc confirm:     no supplied block matched the proof\n";
    }
  }
  // Entries can quote a root the user supplied.
  for (const std::string& error : result.Errors) out += "  ! " + util::displaySafe(error) + "\n";
  return out;
}

void writeJSON(util::JsonWriter& json, const OTSResult& result) {
  json.beginObject();
  json.key("otsPath").string(result.OTSPath);
  json.key("bundleSha256").string(result.BundleSHA256);
  json.key("otsFileSha256").string(result.OTSFileSHA256);
  json.key("hashesMatch").boolean(result.HashesMatch);
  json.key("attestations");
  if (!result.Attestations) {
    json.null();
  } else {
    json.beginArray();
    for (const Attestation& a : *result.Attestations) {
      json.beginObject();
      json.key("kind").string(a.Kind);
      // Fields that do not apply to the attestation's kind are left out when they hold their
      // default, so a height of 0 is never written. The merkleRoot key is written for every kind.
      if (!a.URI.empty()) json.key("uri").string(a.URI);
      if (a.BlockHeight != 0) json.key("blockHeight").unsignedInteger(a.BlockHeight);
      if (!a.UnknownTag.empty()) json.key("unknownTag").string(a.UnknownTag);
      json.key("merkleRoot").string(a.MerkleRoot);
      json.endObject();
    }
    json.endArray();
  }
  json.key("status").string(result.Status);
  json.key("requireBitcoin").boolean(result.RequireBitcoin);
  // The flag appears only when true. The lists after it are likewise left out when empty, so a
  // reader must take an absent key as false or as no entries.
  if (result.BTCHeadersProvided) json.key("btcHeadersProvided").boolean(true);
  if (!result.BTCConfirmed.empty()) {
    json.key("btcConfirmed").beginArray();
    for (std::uint64_t height : result.BTCConfirmed) json.unsignedInteger(height);
    json.endArray();
  }
  if (!result.BTCMismatch.empty()) json.key("btcMismatch").stringsOrNull(result.BTCMismatch);
  json.key("pass").boolean(result.Pass);
  if (!result.Errors.empty()) json.key("errors").stringsOrNull(result.Errors);
  json.endObject();
}

}  // namespace morra::verify
