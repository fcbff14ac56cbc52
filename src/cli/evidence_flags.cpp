#include "cli/evidence_flags.hpp"

#include <memory>
#include <optional>

#include "ots/block_data.hpp"

namespace morra::cli {

verify::EvidenceOptions evidenceOptionsFor(const EvidenceFlags& flags) {
  verify::EvidenceOptions options;
  options.tsrPath = flags.tsr;
  options.otsPath = flags.ots;
  options.tsaRootPath = flags.tsaRoot;
  options.requirePinnedTsa = flags.requirePinnedTsa;
  options.chainTime = verify::ChainTime{.atTokenTime = flags.atTokenTime, .fixedUnixSeconds = std::nullopt};
  options.otsRequireBitcoin = flags.otsRequireBitcoin;
  using Blocks = Result<std::optional<verify::BlockTable>>;
  auto cached = std::make_shared<std::optional<Blocks>>();
  options.blocks = [cached, headers = flags.btcHeaders, values = flags.btcBlocks]() -> Blocks {
    if (!*cached) cached->emplace(verify::parseBTCHeaders(headers, values));
    return **cached;
  };
  options.chain = [chain = flags.btcChain](std::string_view proof, const std::optional<verify::BlockTable>& rows) {
    return verify::readBTCChain(chain, proof, rows);
  };
  return options;
}

}  // namespace morra::cli
