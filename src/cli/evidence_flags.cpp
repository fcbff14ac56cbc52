/*
 * Registers the shared evidence flags with help worded for each command and turns the parsed
 * values into the options the evidence checks run on. There are two ways to build those options.
 * evidenceOptionsFor defers the block table and the header chain until a proof asks, while
 * sharedEvidenceOptionsFor starts from the same options, reads everything up front and replaces
 * the deferred table with a fixed one. Trusted lists are loaded by a separate call in the first
 * way and as part of the build in the second.
 */
#include "cli/evidence_flags.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cli/block_table_flags.hpp"
#include "cli/trusted_list_flags.hpp"
#include "ots/block_data.hpp"
#include "ots/ots.hpp"
#include "timestamp/rfc3161.hpp"

namespace morra::cli {

// Opens no file itself: the anchor is passed on as a path, and the callbacks do their work when
// called. They hold copies of the flag values and a share of chain, so the options may outlive
// flags. chain must not be null once a proof asks. options.trustedLists is left for
// loadTrustedLists to fill.
verify::EvidenceOptions evidenceOptionsFor(const EvidenceFlags& flags,
                                           const std::shared_ptr<verify::BTCChainOnce>& chain) {
  verify::EvidenceOptions options;
  options.tsrPath = flags.tsr;
  options.otsPath = flags.ots;
  options.tsaRootPath = flags.tsaRoot;
  options.strict.pinnedTsa = flags.requirePinnedTsa;
  options.chainTime = verify::ChainTime{.atTokenTime = flags.atTokenTime, .fixedUnixSeconds = std::nullopt};
  options.strict.bitcoinAttestation = flags.otsRequireBitcoin;
  options.strict.qualified = flags.requireQualified;
  using Blocks = Result<std::optional<verify::BlockTable>>;
  // Three states are nested here: an empty outer optional means nothing has been read yet, the
  // Result holds the outcome of reading, and its inner optional is empty when the table would have
  // no entry. The shared_ptr makes copies of the callback use one cache, so the headers are read
  // once for all of them.
  auto cached = std::make_shared<std::optional<Blocks>>();
  options.blocks = [cached, headers = flags.btcHeaders,
                    values = flags.btcBlocks]() -> Result<const std::optional<verify::BlockTable>*> {
    // An error is cached just as a table is, so a failed read is not tried again. Filling the
    // cache takes no lock, so this callback is meant for one thread at a time.
    if (!*cached) cached->emplace(parseBTCHeaders(headers, values));
    if (!**cached) return Unexpected((**cached).error());
    // The address points into the cache, so it holds as long as some copy of the callback does.
    return &***cached;
  };
  options.chain = [chain](std::string_view proof, const std::optional<verify::BlockTable>& rows) {
    return chain->forProof(proof, rows);
  };
  return options;
}

// Judges only how the trusted-list flags combine. A bad block value or chain option is found
// later, when that value is parsed.
std::optional<std::string> evidenceFlagsMisuse(const EvidenceFlags& flags) {
  return trustedListFlagsMisuse(flags.trustedLists, flags.lotlSigners, flags.requireQualified);
}

Result<void> loadTrustedLists(const EvidenceFlags& flags, verify::EvidenceOptions& options) {
  auto lists = readTrustedListFlags(flags.trustedLists, flags.lotlSigners);
  if (!lists) return Unexpected(lists.error());
  // Assigned only after a successful read, so a failure leaves options as they were.
  options.trustedLists = std::move(*lists);
  return {};
}

// Cannot report a bad chain flag itself: chainSourceOf puts the error in the source, and it comes
// out through forProof. A command that prints the findings afterwards must keep this same pointer
// and also pass it to evidenceOptionsFor.
std::shared_ptr<verify::BTCChainOnce> chainFor(const EvidenceFlags& flags, bool listedOnce) {
  return std::make_shared<verify::BTCChainOnce>(chainSourceOf(flags.btcChain), listedOnce);
}

// The order of the steps decides which error is reported when several inputs are bad: trusted
// lists, anchor, block table, then header chain.
Result<verify::EvidenceOptions> sharedEvidenceOptionsFor(const EvidenceFlags& flags) {
  auto chain = chainFor(flags, false);
  verify::EvidenceOptions options = evidenceOptionsFor(flags, chain);
  if (auto loaded = loadTrustedLists(flags, options); !loaded) return Unexpected(loaded.error());
  if (!flags.tsaRoot.empty()) {
    auto anchor = verify::readAnchorFile(flags.tsaRoot);
    if (!anchor) return Unexpected(anchor.error());
    options.tsaRootBytes = std::make_shared<const std::string>(std::move(*anchor));
  }
  // Parsed even if no input turns out to hold a proof, so a bad block flag stops the run at once.
  // The deferred reader from evidenceOptionsFor is never called.
  auto table = parseBTCHeaders(flags.btcHeaders, flags.btcBlocks);
  if (!table) return Unexpected(table.error());
  // The table is const and already complete, so concurrent calls only read it. Without block flags
  // the callback still returns a non-null pointer, to an empty optional; callers have to look at
  // both levels.
  auto blocks = std::make_shared<const std::optional<verify::BlockTable>>(std::move(*table));
  options.blocks = [blocks]() -> Result<const std::optional<verify::BlockTable>*> { return blocks.get(); };
  // Without a chain file the callback is cleared, and returning before forProof leaves faults in
  // the other chain flags unreported.
  if (flags.btcChain.path.empty()) {
    options.chain = nullptr;
    return options;
  }
  // Checked here, once, before any thread asks: every later call only looks
  // up the blocks of its proof.
  auto checked = chain->forProof({}, *blocks);
  // Only the error matters here; the outcome for the empty proof is dropped. The check takes the
  // block rows, so the table has to be built before it.
  if (!checked) return Unexpected(checked.error());
  return options;
}

namespace {

// The help of each shared evidence flag in one command's listing.
struct EvidenceFlagHelp {
  // These are strings rather than literals because the Dutch texts are joined at run time.
  std::string tsaRoot;
  std::string requirePinnedTsa;
  std::string atTokenTime;
  std::string otsRequireBitcoin;
  std::string btcHeaders;
  std::string btcBlock;
  ListingLanguage chainLanguage;  // of the header chain flags' help
  std::string trustedLists;
  std::string lotlSigner;
  std::string requireQualified;
};

// The words in which a Dutch command's flag help names what each flag
// applies to.
struct DutchFlagWords {
  const char* chain;    // the chain -require-pinned-tsa speaks of
  const char* proofIn;  // where -ots-require-bitcoin demands an attestation
  const char* tokenIn;  // where -tsa-root demands a token
};

// tokenIn is used twice, for the anchor and for the qualified stamp: "elke capture" gives "vereist
// een token in elke capture" in the first. Each joined text starts as a std::string because two
// character pointers cannot be added.
EvidenceFlagHelp dutchHelp(const DutchFlagWords& words) {
  return {
      .tsaRoot = std::string("PEM/DER-vertrouwensanker voor de TSA-keten; vereist een token in ") + words.tokenIn,
      .requirePinnedTsa = std::string("vereis dat ") + words.chain + " een ingebouwde root bereikt",
      .atTokenTime = "controleer de TSA-keten op het tijdstip van het token in plaats van nu (langetermijnbewijs)",
      .otsRequireBitcoin = std::string("vereis een bitcoin-attestatie in ") + words.proofIn,
      .btcHeaders = "bestand met vertrouwde regels \"hoogte merkleroot\" om bitcoin-attestaties te bevestigen",
      .btcBlock = "hoogte:merkleroot om tegen de bewijzen te bevestigen (herhaalbaar)",
      .chainLanguage = ListingLanguage::Dutch,
      .trustedLists = "lees de gedownloade EU-vertrouwenslijsten (de LOTL en nationale lijsten) in `MAP` en zeg of "
                      "elk token een gekwalificeerd tijdstempel is",
      .lotlSigner = "LOTL-ondertekeningscertificaat `CERT` (PEM of DER) uit het Publicatieblad, vertrouwd naast de "
                    "ingebouwde (herhaalbaar)",
      .requireQualified = std::string("vereis een gekwalificeerd tijdstempel in ") + words.tokenIn +
                          " (met -trusted-lists)",
  };
}

// Each case returns a complete set, so a new command needs its own case here, and a new field
// needs text in both English sets and in dutchHelp.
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
          .trustedLists = "folder `DIR` of downloaded EU trusted lists (the LOTL and national lists): say whether the "
                          "token is a qualified time stamp",
          .lotlSigner = "LOTL signing certificate `CERT` (PEM or DER) announced in the Official Journal, trusted "
                        "beside the pinned ones (repeatable)",
          .requireQualified = "fail unless the token is a qualified time stamp by the trusted lists (with "
                              "-trusted-lists)",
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
          .trustedLists = "folder `DIR` of downloaded EU trusted lists, read once: say whether each token is a "
                          "qualified time stamp",
          .lotlSigner = "LOTL signing certificate `CERT` (PEM or DER) announced in the Official Journal, trusted "
                        "beside the pinned ones (repeatable)",
          .requireQualified = "fail an input unless its token is a qualified time stamp by the trusted lists (with "
                              "-trusted-lists)",
      };
    case EvidenceCommand::VerifyDossier:
      return dutchHelp({.chain = "elke TSA-keten", .proofIn = "elk exhibit", .tokenIn = "elk exhibit"});
    case EvidenceCommand::Timeline:
      return dutchHelp({.chain = "de TSA-keten", .proofIn = "elke .ots", .tokenIn = "elke capture"});
  }
  // Reached only by a value outside the enumeration, since each named command returns above.
  return {};
}

}  // namespace

// The one list of flag names, so the commands differ in help text but not in what they accept.
// Parsing writes through pointers into target, which must outlive it. The tsr and ots fields are
// not registered here and stay empty unless the command adds them.
void addEvidenceFlags(FlagSet& flags, EvidenceFlags& target, EvidenceCommand command) {
  EvidenceFlagHelp help = helpFor(command);
  flags.addText("tsa-root", &target.tsaRoot, std::move(help.tsaRoot));
  flags.addSwitch("require-pinned-tsa", &target.requirePinnedTsa, std::move(help.requirePinnedTsa));
  flags.addSwitch("at-token-time", &target.atTokenTime, std::move(help.atTokenTime));
  flags.addSwitch("ots-require-bitcoin", &target.otsRequireBitcoin, std::move(help.otsRequireBitcoin));
  flags.addText("btc-headers", &target.btcHeaders, std::move(help.btcHeaders));
  flags.addRepeatable("btc-block", &target.btcBlocks, std::move(help.btcBlock));
  // Takes a language instead of a text, because addBTCChainFlags holds its own help in both
  // languages.
  addBTCChainFlags(flags, target.btcChain, help.chainLanguage);
  flags.addText("trusted-lists", &target.trustedLists, std::move(help.trustedLists));
  flags.addRepeatable("lotl-signer", &target.lotlSigners, std::move(help.lotlSigner));
  flags.addSwitch("require-qualified", &target.requireQualified, std::move(help.requireQualified));
}

}  // namespace morra::cli
