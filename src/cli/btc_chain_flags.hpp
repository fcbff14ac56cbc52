#pragma once
// The header chain flags that verify, verify-dossier and timeline share.
#include "cli/flags.hpp"
#include "ots/block_data.hpp"

namespace morra::cli {

inline constexpr const char* kBTCChainHelp =
    "block headers (80-byte binary, or one hex header per line) to confirm bitcoin attestations by proof of work";
// Registers --btc-chain, --btc-checkpoint and --btc-min-depth.
void addBTCChainFlags(FlagSet& flags, verify::BTCChainSource& target, ListingLanguage language);

}  // namespace morra::cli
