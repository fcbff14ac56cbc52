// The OpenTimestamps section of the human report and the "ots" JSON member.
#include "common/report_labels.hpp"
#include "ots/block_header.hpp"
#include "ots/ots.hpp"
#include "util/json_writer.hpp"
#include "util/quote.hpp"

namespace morra::verify {
namespace {

// Go's %v of a list of integers: "[5 7]".
std::string heightList(const std::vector<std::uint64_t>& heights) {
  // A space goes before every height but the first, so an empty list gives "[]" and a single
  // height "[5]".
  std::string out = "[";
  for (std::size_t i = 0; i < heights.size(); ++i) {
    if (i > 0) out += ' ';
    out += std::to_string(heights[i]);
  }
  return out + "]";
}

}  // namespace

// Builds the section as one string, starting with a line feed that sets it off from whatever the
// caller printed before. It only words what the result already holds: labels, hashes and states
// are formatted here, and no check is run again.
std::string FormatHumanReport(const OTSResult& result) {
  std::string out;
  out += "\nots:        " + passLabel(result.Pass) + "\n";
  out += "  ots file:        " + util::displaySafe(result.OTSPath) + "\n";
  out += "  bundle sha256:   " + shortHash(result.BundleSHA256) + "\n";
  out += "  ots digest:      " + shortHash(result.OTSFileSHA256) + "  (" + boolTag(result.HashesMatch, "match", "mismatch") +
         ")\n";
  out += "  status:          " + result.Status + "\n";
  // An absent list and an empty one read the same here; writeJSON keeps them apart as null and [].
  if (!result.Attestations || result.Attestations->empty()) {
    out += "  attestations:    (none)\n";
  } else {
    out += "  attestations:    " + std::to_string(result.Attestations->size()) + "\n";
    // Attestations are numbered from 1. The same number is printed in brackets, matched against
    // BTCChainBlock::Attestation and passed to attestationState, so it must go up exactly once per
    // attestation, whatever its kind.
    std::size_t number = 0;
    for (const Attestation& a : *result.Attestations) {
      out += "    [" + std::to_string(++number) + "] ";
      if (a.Kind == "bitcoin") {
        out += "bitcoin  block=" + std::to_string(a.BlockHeight) + "  root=" + shortHash(a.MerkleRoot);
        // The chain results are a separate list that refers back by number, so it is searched for
        // each bitcoin attestation. Without an entry for this number nothing is added to the line.
        for (const BTCChainBlock& block : result.BTCChain) {
          if (block.Attestation != number) continue;
          out += block.Confirmed ? "  confirmed by proof of work: " + shortBlockHash(block.BlockHash) + ", " +
                                       block.BlockTime + ", " + chainRuleText(block)
                                 : "  not confirmed: " + chainRuleText(block);
        }
        // Another root for its block is no want of data: the data says no.
        if (attestationState(result, number) == AttestationState::Contradicted) {
          out += "  (CONTRADICTS the block data)";
        }
        out += "\n";
      } else if (a.Kind == "pending") {
        out += "pending  uri=" + util::displaySafe(a.URI) + "\n";
      } else {
        // Any kind other than "bitcoin" and "pending" lands here and is shown by its kind and tag.
        out += a.Kind + "  tag=" + a.UnknownTag + "\n";
      }
    }
  }
  if (result.BTCHeadersProvided) {
    const std::size_t confirmed = result.BTCConfirmed.size();
    // Without supplied headers there is no such line at all. With them, confirmed heights 5 and 7
    // and no mismatch give "2 block(s) match supplied roots [5 7]"; one mismatch beside them gives
    // "2 confirmed [5 7], 1 MISMATCH".
    if (confirmed > 0 && result.BTCMismatch.empty()) {
      out += "  btc confirm:     " + std::to_string(confirmed) + " block(s) match supplied roots " +
             heightList(result.BTCConfirmed) + " (independent Bitcoin confirmation)\n";
    } else if (confirmed > 0) {
      out += "  btc confirm:     " + std::to_string(confirmed) + " confirmed " + heightList(result.BTCConfirmed) +
             ", " + std::to_string(result.BTCMismatch.size()) + " MISMATCH\n";
    } else {
      // Reached whenever nothing was confirmed, also when BTCMismatch has entries.
      out += "  btc confirm:     no supplied block matched the proof\n";
    }
  }
  // Entries can quote a root the user supplied.
  for (const std::string& error : result.Errors) out += "  ! " + util::displaySafe(error) + "\n";
  return out;
}

// Writes one complete object; inside a larger document the caller has to write the key first.
// Members that are written under a condition are left out entirely when it fails, so a reader must
// take a missing key as empty, zero or false.
void writeJSON(util::JsonWriter& json, const OTSResult& result) {
  json.beginObject();
  json.key("otsPath").string(result.OTSPath);
  json.key("bundleSha256").string(result.BundleSHA256);
  json.key("otsFileSha256").string(result.OTSFileSHA256);
  json.key("hashesMatch").boolean(result.HashesMatch);
  json.key("attestations");
  // Null says the result has no list; a list without entries becomes [].
  if (!result.Attestations) {
    json.null();
  } else {
    json.beginArray();
    std::size_t number = 0;
    for (const Attestation& a : *result.Attestations) {
      json.beginObject();
      json.key("kind").string(a.Kind);
      // The increment comes before the call, so the first attestation is asked for as number 1, as
      // in the human report.
      json.key("state").string(attestationStateName(attestationState(result, ++number)));
      if (!a.URI.empty()) json.key("uri").string(a.URI);
      // Height 0 counts as no height and is left out.
      if (a.BlockHeight != 0) json.key("blockHeight").unsignedInteger(a.BlockHeight);
      if (!a.UnknownTag.empty()) json.key("unknownTag").string(a.UnknownTag);
      // Written for every kind, unlike the three members before it, so it can be an empty string.
      json.key("merkleRoot").string(a.MerkleRoot);
      json.endObject();
    }
    json.endArray();
  }
  json.key("status").string(result.Status);
  json.key("requireBitcoin").boolean(result.RequireBitcoin);
  // The key is either true or absent, never false.
  if (result.BTCHeadersProvided) json.key("btcHeadersProvided").boolean(true);
  if (!result.BTCConfirmed.empty()) {
    json.key("btcConfirmed").beginArray();
    for (std::uint64_t height : result.BTCConfirmed) json.unsignedInteger(height);
    json.endArray();
  }
  if (!result.BTCMismatch.empty()) json.key("btcMismatch").stringsOrNull(result.BTCMismatch);
  if (!result.BTCChain.empty()) {
    json.key("btcChain").beginArray();
    for (const BTCChainBlock& block : result.BTCChain) {
      json.beginObject();
      // The number, counted from 1, of the entry in "attestations" that this block belongs to: 1
      // means the array's element 0.
      json.key("attestation").unsignedInteger(block.Attestation);
      json.key("blockHeight").unsignedInteger(block.BlockHeight);
      json.key("blockHash").string(block.BlockHash);
      json.key("blockTime").string(block.BlockTime);
      json.key("headersOnTop").unsignedInteger(block.HeadersOnTop);
      // Every rule other than LinkedToCheckpoint is reported as "depth", so a new ChainRule value
      // needs its own name here.
      json.key("rule").string(block.Rule == ChainRule::LinkedToCheckpoint ? "linked-to-checkpoint" : "depth");
      json.key("checkpointHeight").unsignedInteger(block.CheckpointHeight);
      json.key("confirmed").boolean(block.Confirmed);
      json.endObject();
    }
    json.endArray();
  }
  json.key("pass").boolean(result.Pass);
  if (!result.Errors.empty()) json.key("errors").stringsOrNull(result.Errors);
  json.endObject();
}

// Unlike the optional lists in writeJSON, both arrays and both counters are always written, so
// empty findings give [] and the keys stay fixed.
void writeChainFindings(util::JsonWriter& json, const ChainCheck& findings) {
  json.beginObject();
  json.key("failures").beginArray();
  for (const std::string& failure : findings.failures) json.string(failure);
  json.endArray();
  json.key("moreFailures").unsignedInteger(findings.moreFailures);
  json.key("notes").beginArray();
  for (const std::string& note : findings.notes) json.string(note);
  json.endArray();
  json.key("moreNotes").unsignedInteger(findings.moreNotes);
  json.endObject();
}

}  // namespace morra::verify
