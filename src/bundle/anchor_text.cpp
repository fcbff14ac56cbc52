#include "bundle/anchor_text.hpp"

namespace morra::verify {

std::string blockStanding(const verify::OTSResult& result, std::size_t number) {
  const AttestationState state = attestationState(result, number);
  if (state == AttestationState::Contradicted) return "WIJKT AF van de blokdata";
  if (state != AttestationState::Confirmed) return "onbevestigd";
  // A block that proof of work confirmed also proves when it was mined.
  const std::uint64_t height = (*result.Attestations)[number - 1].BlockHeight;
  for (const verify::BTCChainBlock& block : result.BTCChain) {
    if (block.BlockHeight == height && block.Confirmed) return "bevestigd, bloktijd " + block.BlockTime;
  }
  return "bevestigd";
}

std::string otsSummary(const verify::OTSResult& result) {
  std::string blocks;
  if (result.Attestations) {
    std::size_t number = 0;
    for (const verify::Attestation& attestation : *result.Attestations) {
      ++number;
      if (attestation.Kind != "bitcoin" || attestation.BlockHeight == 0) continue;
      if (!blocks.empty()) blocks += ", ";
      blocks += "blok " + std::to_string(attestation.BlockHeight) + " (" + blockStanding(result, number) + ")";
    }
  }
  if (!blocks.empty()) return blocks;
  if (result.Status == "pending") return "in afwachting";
  if (result.Status == "unknown") return "onbekende attestatie";
  return result.Status;
}

std::string firstNonEmpty(std::string_view first, std::string_view second) {
  return std::string(first.empty() ? second : first);
}

}  // namespace morra::verify
