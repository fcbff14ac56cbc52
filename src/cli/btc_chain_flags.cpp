/*
 * Binds the three header chain flags to the fields of one BTCChainSource, so that the commands
 * offering them share names and storage and differ only in help language. Nothing is read or
 * checked here.
 */
#include "cli/btc_chain_flags.hpp"

namespace morra::cli {

// Parsing writes through the addresses taken here, so target must outlive the call to
// flags.parse().
void addBTCChainFlags(FlagSet& flags, verify::BTCChainSource& target, ListingLanguage language) {
  const bool dutch = language == ListingLanguage::Dutch;
  flags.addText("btc-chain", &target.path,
                dutch ? "blokheaders (80 bytes binair, of één hexadecimale header per regel) om bitcoin-attestaties "
                        "door proof of work te bevestigen"
                      : kBTCChainHelp);
  flags.addRepeatable("btc-checkpoint", &target.checkpoints,
                      dutch ? "hoogte:blokhash van een blok na de ingebouwde checkpoints, van je eigen node (herhaalbaar)"
                            : "height:blockhash of a block after the pinned checkpoints, from your own node (repeatable)");
  // Kept as text like the path; this code does not check that it is a number.
  flags.addText("btc-min-depth", &target.minDepth,
                dutch ? "een blok boven het hoogste checkpoint is bevestigd met `N` headers erbovenop; daaronder "
                        "alleen gekoppeld tot aan het volgende checkpoint (standaard 6)"
                      : "a block above the highest checkpoint confirms with `N` headers on top of it; below it, only "
                        "linked up to the next checkpoint (default 6)");
}

}  // namespace morra::cli
