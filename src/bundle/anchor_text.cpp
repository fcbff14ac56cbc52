#include "bundle/anchor_text.hpp"

#include <algorithm>

namespace morra::verify {

std::string blockStanding(const verify::OTSResult& result, std::uint64_t height) {
  const bool confirmed =
      std::find(result.BTCConfirmed.begin(), result.BTCConfirmed.end(), height) != result.BTCConfirmed.end();
  if (!confirmed) return "onbevestigd";
  // A block that proof of work confirmed also proves when it was mined.
  for (const verify::BTCChainBlock& block : result.BTCChain) {
    if (block.BlockHeight == height && block.Confirmed) return "bevestigd, bloktijd " + block.BlockTime;
  }
  return "bevestigd";
}

std::string otsSummary(const verify::OTSResult& result) {
  std::string blocks;
  if (result.Attestations) {
    for (const verify::Attestation& attestation : *result.Attestations) {
      if (attestation.Kind != "bitcoin" || attestation.BlockHeight == 0) continue;
      if (!blocks.empty()) blocks += ", ";
      blocks += "blok " + std::to_string(attestation.BlockHeight) + " (" + blockStanding(result, attestation.BlockHeight) +
                ")";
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
