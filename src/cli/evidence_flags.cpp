#include "cli/evidence_flags.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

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
  options.strict.pinnedTsa = flags.requirePinnedTsa;
  options.chainTime = verify::ChainTime{.atTokenTime = flags.atTokenTime, .fixedUnixSeconds = std::nullopt};
  options.strict.bitcoinAttestation = flags.otsRequireBitcoin;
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

namespace {

// The help of each shared evidence flag in one command's listing.
struct EvidenceFlagHelp {
  std::string tsaRoot;
  std::string requirePinnedTsa;
  std::string atTokenTime;
  std::string otsRequireBitcoin;
  std::string btcHeaders;
  std::string btcBlock;
  ListingLanguage chainLanguage;  // of the header chain flags' help
};

// The words in which a Dutch command's flag help names what each flag
// applies to.
struct DutchFlagWords {
  const char* chain;    // the chain -require-pinned-tsa speaks of
  const char* proofIn;  // where -ots-require-bitcoin demands an attestation
  const char* tokenIn;  // where -tsa-root demands a token
};

EvidenceFlagHelp dutchHelp(const DutchFlagWords& words) {
  return {
      .tsaRoot = std::string("PEM/DER-vertrouwensanker voor de TSA-keten; vereist een token in ") + words.tokenIn,
      .requirePinnedTsa = std::string("vereis dat ") + words.chain + " een ingebouwde root bereikt",
      .atTokenTime = "controleer de TSA-keten op het tijdstip van het token in plaats van nu (langetermijnbewijs)",
      .otsRequireBitcoin = std::string("vereis een bitcoin-attestatie in ") + words.proofIn,
      .btcHeaders = "bestand met vertrouwde regels \"hoogte merkleroot\" om bitcoin-attestaties te bevestigen",
      .btcBlock = "hoogte:merkleroot om tegen de bewijzen te bevestigen (herhaalbaar)",
      .chainLanguage = ListingLanguage::Dutch,
  };
}

EvidenceFlagHelp helpFor(EvidenceCommand command) {
  switch (command) {
    case EvidenceCommand::Verify:
      return {
          .tsaRoot = "PEM/DER trust anchor for the TSA cert chain (optional)",
          .requirePinnedTsa = "fail unless the TSA chain reaches a root shipped with this binary (FreeTSA, etc.)",
          .atTokenTime = "check the TSA chain at the token's own time instead of now (long-term evidence)",
          .otsRequireBitcoin = "fail unless the .ots has at least one bitcoin attestation",
          .btcHeaders = "file of trusted `height merkleroot` lines to independently confirm OTS bitcoin attestations",
          .btcBlock = "height:merkleroot to confirm against the proof (repeatable; root in explorer or internal "
                      "byte order)",
          .chainLanguage = ListingLanguage::English,
      };
    case EvidenceCommand::Batch:
      return {
          .tsaRoot = "PEM/DER trust anchor for every token's TSA cert chain",
          .requirePinnedTsa = "fail an input unless its TSA chain reaches a root shipped with this binary",
          .atTokenTime = "check the TSA chains at each token's own time instead of now",
          .otsRequireBitcoin = "fail an input unless its .ots has at least one bitcoin attestation",
          .btcHeaders = "file of trusted `height merkleroot` lines to independently confirm OTS bitcoin attestations",
          .btcBlock = "height:merkleroot to confirm against the proofs (repeatable)",
          .chainLanguage = ListingLanguage::English,
      };
    case EvidenceCommand::VerifyDossier:
      return dutchHelp({.chain = "elke TSA-keten", .proofIn = "elk exhibit", .tokenIn = "elk exhibit"});
    case EvidenceCommand::Timeline:
      return dutchHelp({.chain = "de TSA-keten", .proofIn = "elke .ots", .tokenIn = "elke capture"});
  }
  return {};
}

}  // namespace

void addEvidenceFlags(FlagSet& flags, EvidenceFlags& target, EvidenceCommand command) {
  EvidenceFlagHelp help = helpFor(command);
  flags.addText("tsa-root", &target.tsaRoot, std::move(help.tsaRoot));
  flags.addSwitch("require-pinned-tsa", &target.requirePinnedTsa, std::move(help.requirePinnedTsa));
  flags.addSwitch("at-token-time", &target.atTokenTime, std::move(help.atTokenTime));
  flags.addSwitch("ots-require-bitcoin", &target.otsRequireBitcoin, std::move(help.otsRequireBitcoin));
  flags.addText("btc-headers", &target.btcHeaders, std::move(help.btcHeaders));
  flags.addRepeatable("btc-block", &target.btcBlocks, std::move(help.btcBlock));
  addBTCChainFlags(flags, target.btcChain, help.chainLanguage);
}

}  // namespace morra::cli
