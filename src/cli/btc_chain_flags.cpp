#include "cli/btc_chain_flags.hpp"

namespace morra::cli {

void addBTCChainFlags(FlagSet& flags, verify::BTCChainSource& target, ListingLanguage language) {
  const bool dutch = language == ListingLanguage::Dutch;
  flags.addText("btc-chain", &target.path,
                dutch ? "blokheaders (80 bytes binair, of één hexadecimale header per regel) om bitcoin-attestaties "
                        "door proof of work te bevestigen"
                      : kBTCChainHelp);
  flags.addRepeatable("btc-checkpoint", &target.checkpoints,
                      dutch ? "hoogte:blokhash van een blok na de ingebouwde checkpoints, van je eigen node (herhaalbaar)"
                            : "height:blockhash of a block after the pinned checkpoints, from your own node (repeatable)");
  flags.addText("btc-min-depth", &target.minDepth,
                dutch ? "een blok is bevestigd met `N` headers erbovenop in de keten, of een checkpoint op of boven "
                        "zijn hoogte (standaard 6)"
                      : "a block confirms with `N` headers on top of it in the chain, or a checkpoint at or above it "
                        "(default 6)");
}

}  // namespace morra::cli
