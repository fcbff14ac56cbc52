#pragma once
// The evidence flags that verify, batch, verify-dossier and timeline share,
// registered in one place with each command's help, and the one place where
// they become the evidence pipeline's options: the anchor demands, the trust
// anchor file and the trusted block data.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundle/evidence.hpp"
#include "cli/btc_chain_flags.hpp"
#include "cli/flags.hpp"

namespace morra::cli {

struct EvidenceFlags {
  std::string tsr;      // verify only: a bare bundle's token, or a package's missing one
  std::string ots;      // verify only: the same for the proof
  std::string tsaRoot;  // --tsa-root
  bool requirePinnedTsa = false;
  bool atTokenTime = false;
  bool otsRequireBitcoin = false;
  std::string btcHeaders;              // --btc-headers
  std::vector<std::string> btcBlocks;  // --btc-block, in command-line order
  BTCChainFlags btcChain;              // --btc-chain, --btc-checkpoint, --btc-min-depth
  std::string trustedLists;              // --trusted-lists
  std::vector<std::string> lotlSigners;  // --lotl-signer, in command-line order
  bool requireQualified = false;         // --require-qualified
};

// The options for every piece of evidence a command checks. The block table
// is built from --btc-headers and --btc-block the first time a proof asks for
// it, once per command: its error (or table) is the same for every later
// proof, and without a proof the headers file is never opened. The header
// chain is the command's own (chain, made by chainFor): checked once, when the
// first proof asks, then looked up for the heights each proof names.
verify::EvidenceOptions evidenceOptionsFor(const EvidenceFlags& flags,
                                           const std::shared_ptr<verify::BTCChainOnce>& chain);
// The usage error of the evidence flags taken together (the trusted-list
// flags: trustedListFlagsMisuse); none when they fit.
std::optional<std::string> evidenceFlagsMisuse(const EvidenceFlags& flags);

// Reads the trusted lists of --trusted-lists (and the --lotl-signer
// certificates) into options.trustedLists, once for the command, before its
// first input; without --trusted-lists nothing. Errors: those of
// readTrustedListFlags.
Result<void> loadTrustedLists(const EvidenceFlags& flags, verify::EvidenceOptions& options);

// The header chain of a command. listedOnce: its report lists the chain's
// findings once instead of with each proof (verify-dossier, timeline).
std::shared_ptr<verify::BTCChainOnce> chainFor(const EvidenceFlags& flags, bool listedOnce);

// The options for a run over many inputs on several threads, read once
// before the first input: the trust anchor file and the block table are
// read here, and so are the trusted lists, and the header chain file is checked here for no proof (so
// that a fault in the chain flags or file ends the run before it starts);
// after that each proof only looks up its blocks in that one check. Every
// function in the options may be called from any thread. Errors: "read anchor: ...",
// those of loadTrustedLists, parseBTCHeaders and BTCChainOnce::forProof.
Result<verify::EvidenceOptions> sharedEvidenceOptionsFor(const EvidenceFlags& flags);

// The commands that take the evidence flags; each words their help its own
// way.
enum class EvidenceCommand { Verify, Batch, VerifyDossier, Timeline };

// Registers the evidence flags every such command takes, with the command's
// help: -tsa-root, -require-pinned-tsa, -at-token-time, -ots-require-bitcoin,
// -btc-headers, -btc-block, the header chain flags, -trusted-lists,
// -lotl-signer and -require-qualified. (-tsr and -ots, a bare
// bundle's sidecars, are verify's own.)
void addEvidenceFlags(FlagSet& flags, EvidenceFlags& target, EvidenceCommand command);

}  // namespace morra::cli
