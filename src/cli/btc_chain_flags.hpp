#pragma once
// The header chain flags that verify, verify-dossier and timeline share, and
// the reading of their values.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/flags.hpp"
#include "ots/block_data.hpp"
#include "ots/btc_chain.hpp"
#include "util/error.hpp"

namespace morra::cli {

inline constexpr const char* kBTCChainHelp =
    "block headers (80-byte binary, or one hex header per line) to confirm bitcoin attestations by proof of work";
// The header chain flags' values, as given.
struct BTCChainFlags {
  std::string path;                      // --btc-chain; empty: none
  std::vector<std::string> checkpoints;  // --btc-checkpoint height:hash
  std::string minDepth;                  // --btc-min-depth; empty: the default
};
// Registers --btc-chain, --btc-checkpoint and --btc-min-depth.
void addBTCChainFlags(FlagSet& flags, BTCChainFlags& target, ListingLanguage language);
// The header chain the flags name, with the options their values give or
// the first error in them: "--btc-min-depth "V": want a number of at least
// 6", then those of parseCheckpoints. The error is the chain's (see
// verify::BTCChainSource): a command without a proof to confirm, or without
// --btc-chain, never reports it.
verify::BTCChainSource chainSourceOf(const BTCChainFlags& flags);

// A checkpoint given on the command line at height, named "--btc-checkpoint
// H" in the chain's messages.
verify::ChainCheckpoint givenCheckpoint(std::uint64_t height, std::string hash);
// The --btc-checkpoint values "height:hash" (display order), each named as
// givenCheckpoint names it. Errors: "--btc-checkpoint "V": want
// height:blockhash", "--btc-checkpoint "V": contradicts the pinned
// checkpoint H:HASH", "--btc-checkpoint "V": contradicts --btc-checkpoint
// "W"".
Result<std::vector<verify::ChainCheckpoint>> parseCheckpoints(const std::vector<std::string>& values);

}  // namespace morra::cli
