#include "cli/evidence_flags.hpp"

#include <memory>
#include <optional>

#include "cli/block_table_flags.hpp"
#include "ots/block_data.hpp"
#include "ots/ots.hpp"
#include "timestamp/rfc3161.hpp"

namespace morra::cli {

verify::EvidenceOptions evidenceOptionsFor(const EvidenceFlags& flags,
                                           const std::shared_ptr<verify::BTCChainOnce>& chain) {
  verify::EvidenceOptions options;
  options.tsrPath = flags.tsr;
  options.otsPath = flags.ots;
  options.tsaRootPath = flags.tsaRoot;
  options.requirePinnedTsa = flags.requirePinnedTsa;
  options.chainTime = verify::ChainTime{.atTokenTime = flags.atTokenTime, .fixedUnixSeconds = std::nullopt};
  options.otsRequireBitcoin = flags.otsRequireBitcoin;
  using Blocks = Result<std::optional<verify::BlockTable>>;
  auto cached = std::make_shared<std::optional<Blocks>>();
  options.blocks = [cached, headers = flags.btcHeaders,
                    values = flags.btcBlocks]() -> Result<const std::optional<verify::BlockTable>*> {
    if (!*cached) cached->emplace(parseBTCHeaders(headers, values));
    if (!**cached) return Unexpected((**cached).error());
    return &***cached;
  };
  options.chain = [chain](std::string_view proof, const std::optional<verify::BlockTable>& rows) {
    return chain->forProof(proof, rows);
  };
  return options;
}

std::shared_ptr<verify::BTCChainOnce> chainFor(const EvidenceFlags& flags, bool listedOnce) {
  return std::make_shared<verify::BTCChainOnce>(chainSourceOf(flags.btcChain), listedOnce);
}

Result<verify::EvidenceOptions> sharedEvidenceOptionsFor(const EvidenceFlags& flags) {
  auto chain = chainFor(flags, false);
  verify::EvidenceOptions options = evidenceOptionsFor(flags, chain);
  if (!flags.tsaRoot.empty()) {
    auto anchor = verify::readAnchorFile(flags.tsaRoot);
    if (!anchor) return Unexpected(anchor.error());
    options.tsaRootBytes = std::make_shared<const std::string>(std::move(*anchor));
  }
  auto table = parseBTCHeaders(flags.btcHeaders, flags.btcBlocks);
  if (!table) return Unexpected(table.error());
  auto blocks = std::make_shared<const std::optional<verify::BlockTable>>(std::move(*table));
  options.blocks = [blocks]() -> Result<const std::optional<verify::BlockTable>*> { return blocks.get(); };
  if (flags.btcChain.path.empty()) {
    options.chain = nullptr;
    return options;
  }
  // Checked here, once, before any thread asks: every later call only looks
  // up the blocks of its proof.
  auto checked = chain->forProof({}, *blocks);
  if (!checked) return Unexpected(checked.error());
  return options;
}

void addDutchEvidenceFlags(FlagSet& flags, EvidenceFlags& target, bool& json, bool& html,
                           const DutchFlagWords& words) {
  flags.addSwitch("json", &json, "schrijf één JSON-document in plaats van het rapport");
  flags.addSwitch("html", &html, "schrijf één zelfstandig HTML-document in plaats van het tekstrapport");
  flags.addSwitch("require-pinned-tsa", &target.requirePinnedTsa,
                  std::string("vereis dat ") + words.chain + " een ingebouwde root bereikt");
  flags.addSwitch("ots-require-bitcoin", &target.otsRequireBitcoin,
                  std::string("vereis een bitcoin-attestatie in ") + words.proofIn);
  flags.addSwitch("at-token-time", &target.atTokenTime,
                  "controleer de TSA-keten op het tijdstip van het token in plaats van nu (langetermijnbewijs)");
  flags.addText("tsa-root", &target.tsaRoot,
                std::string("PEM/DER-vertrouwensanker voor de TSA-keten; vereist een token in ") + words.tokenIn);
  flags.addText("btc-headers", &target.btcHeaders,
                "bestand met vertrouwde regels \"hoogte merkleroot\" om bitcoin-attestaties te bevestigen");
  flags.addRepeatable("btc-block", &target.btcBlocks,
                      "hoogte:merkleroot om tegen de bewijzen te bevestigen (herhaalbaar)");
  addBTCChainFlags(flags, target.btcChain, ListingLanguage::Dutch);
}

}  // namespace morra::cli
