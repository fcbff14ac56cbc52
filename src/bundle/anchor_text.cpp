/*
 * Words in Dutch how the bitcoin blocks of a proof stand and what a header chain check found.
 * otsSummary walks the attestations and asks blockStanding about each bitcoin one by its position,
 * falling back to the proof's status when no block is listed. chainFindingsHtml is built from the
 * lines of chainFindingsText, so the two cannot list different findings.
 */
#include "bundle/anchor_text.hpp"

#include "util/html.hpp"
#include "util/quote.hpp"

namespace morra::verify {

std::string blockStanding(const verify::OTSResult& result, std::size_t number) {
  const AttestationState state = attestationState(result, number);
  if (state == AttestationState::Contradicted) return "WIJKT AF van de blokdata";
  const bool confirmed = state == AttestationState::Confirmed;
  // number counts from 1, so 1 reads element 0. The caller must pass a result that has
  // attestations and a number within them.
  const std::uint64_t height = (*result.Attestations)[number - 1].BlockHeight;
  for (const verify::BTCChainBlock& block : result.BTCChain) {
    if (block.BlockHeight != height) continue;
    const std::string checkpoint = "het checkpoint op hoogte " + std::to_string(block.CheckpointHeight);
    if (!block.Confirmed) {
      // Below a checkpoint only the link up to it confirms a block.
      if (block.Rule == verify::ChainRule::LinkedToCheckpoint) {
        return "onbevestigd: niet gekoppeld tot aan " + checkpoint;
      }
      // An unconfirmed entry under another rule settles nothing; a later entry of the same height
      // may still supply the wording.
      continue;
    }
    // The chain confirms a block of this height but the attestation itself is not confirmed, so
    // the plain "onbevestigd" below applies.
    if (!confirmed) break;
    // A block that proof of work confirmed also proves when it was mined.
    const std::string rule =
        block.Rule == verify::ChainRule::LinkedToCheckpoint
            ? "gekoppeld tot aan " + checkpoint
            : std::to_string(block.HeadersOnTop) + " headers erbovenop, boven het hoogste checkpoint op hoogte " +
                  std::to_string(block.CheckpointHeight);
    return "bevestigd, bloktijd " + block.BlockTime + ", " + rule;
  }
  return confirmed ? "bevestigd" : "onbevestigd";
}

std::string otsSummary(const verify::OTSResult& result) {
  // A proof of other bytes anchors nothing of this bundle, whatever its
  // blocks.
  if (result.Attestations && !result.HashesMatch) return kProofOfOtherBytes;
  std::string blocks;
  if (result.Attestations) {
    std::size_t number = 0;
    for (const verify::Attestation& attestation : *result.Attestations) {
      // Counted before the skip, so number stays the position in the full list: a bitcoin
      // attestation behind one pending attestation is asked for as 2.
      ++number;
      if (attestation.Kind != "bitcoin" || attestation.BlockHeight == 0) continue;
      if (!blocks.empty()) blocks += ", ";
      blocks += "blok " + std::to_string(attestation.BlockHeight) + " (" + blockStanding(result, number) + ")";
    }
  }
  if (!blocks.empty()) return blocks;
  // Reached only when no block was listed. A status other than these two is returned as it stands,
  // also when empty.
  if (result.Status == "pending") return "in afwachting";
  if (result.Status == "unknown") return "onbekende attestatie";
  return result.Status;
}

std::string chainFindingsText(const verify::ChainCheck& findings) {
  // The counts of further findings are not consulted here; they add a line only below at least one
  // listed failure or note.
  if (findings.failures.empty() && findings.notes.empty()) return "";
  std::string out = "⚠ headerketen (--btc-chain), één keer vermeld voor alle bewijzen:\n";
  for (const std::string& failure : findings.failures) out += "   ✗ " + util::displaySafe(failure) + "\n";
  if (findings.moreFailures > 0) {
    out += "   ✗ … en nog " + std::to_string(findings.moreFailures) + " reeks(en) headers die de regels breken\n";
  }
  for (const std::string& note : findings.notes) out += "   ! " + util::displaySafe(note) + "\n";
  if (findings.moreNotes > 0) {
    out += "   ! … en nog " + std::to_string(findings.moreNotes) +
           " reeks(en) headers niet gekoppeld aan een ingebouwd of opgegeven checkpoint\n";
  }
  return out;
}

std::string chainFindingsHtml(const verify::ChainCheck& findings) {
  const std::string text = chainFindingsText(findings);
  if (text.empty()) return "";
  std::string out = "<p class=\"warn\">";
  std::size_t start = 0;
  // Each line feed closes one line, so "a\nb\n" gives a, a break, then b, and no empty line after
  // it. Text behind the last line feed would be dropped, which is why chainFindingsText must end
  // every line with one.
  for (std::size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    if (start > 0) out += "<br>";
    // Escaping happens per line, after the split, so the breaks added here stay markup while the
    // findings cannot become any.
    out += util::htmlText(std::string_view(text).substr(start, end - start));
  }
  return out + "</p>\n";
}

std::string firstNonEmpty(std::string_view first, std::string_view second) {
  // The returned string is a copy, so it does not depend on how long either argument lives.
  return std::string(first.empty() ? second : first);
}

}  // namespace morra::verify
