/*
 * Turns the text of the header chain flags into the source a chain is built from. Parsing fills a
 * BTCChainFlags through the registered pointers, and chainSourceOf then reads the depth before the
 * checkpoints. A fault in either is stored in the source's options instead of being returned, so
 * it surfaces only when the chain is used. Each checkpoint must agree with the pinned ones and
 * with those given before it.
 */
#include "cli/btc_chain_flags.hpp"

#include <charconv>
#include <optional>
#include <string_view>

#include "ots/block_header.hpp"
#include "ots/btc_checkpoints.hpp"
#include "util/quote.hpp"

namespace morra::cli {
namespace {

// A checkpoint's height: at most ten ASCII digits, no sign, at most
// kMaxCheckpointHeight.
std::optional<std::uint64_t> parseCheckpointHeight(std::string_view text) {
  // Ten digits reach at most 9,999,999,999, which fits in 64 bits, so from_chars below cannot
  // overflow and its result code needs no check. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > verify::kMaxCheckpointHeight) return std::nullopt;
  return value;
}

}  // namespace

// The flag set receives pointers into target, so target must stay alive and in place until parsing
// is done.
void addBTCChainFlags(FlagSet& flags, BTCChainFlags& target, ListingLanguage language) {
  const bool dutch = language == ListingLanguage::Dutch;
  flags.addText("btc-chain", &target.path,
                dutch ? "blokheaders (80 bytes binair, of één hexadecimale header per regel) om bitcoin-attestaties "
                        "door proof of work te bevestigen"
                      : kBTCChainHelp);
  flags.addRepeatable("btc-checkpoint", &target.checkpoints,
                      dutch ? "hoogte:blokhash van een blok na de ingebouwde checkpoints, van je eigen node (herhaalbaar)"
                            : "height:blockhash of a block after the pinned checkpoints, from your own node (repeatable)");
  flags.addText("btc-min-depth", &target.minDepth,
                dutch ? "een blok boven het hoogste checkpoint is bevestigd met `N` headers erbovenop; daaronder "
                        "alleen gekoppeld tot aan het volgende checkpoint (standaard 6)"
                      : "a block above the highest checkpoint confirms with `N` headers on top of it; below it, only "
                        "linked up to the next checkpoint (default 6)");
}

verify::BTCChainSource chainSourceOf(const BTCChainFlags& flags) {
  verify::BTCChainSource source{.path = flags.path};
  verify::ChainOptions options;
  if (!flags.minDepth.empty()) {
    // Written as a height is; at most the largest height of the chain's data.
    auto depth = verify::parseBlockHeight(flags.minDepth);
    // The default is also the lower bound: the flag can ask for more depth than the default, not
    // for less.
    if (!depth || *depth < verify::kDefaultMinDepth || *depth > 0xffffffffull) {
      source.options = fail("--btc-min-depth " + util::quote(flags.minDepth) + ": want a number of at least 6");
      return source;
    }
    options.minDepth = *depth;
  }
  auto checkpoints = parseCheckpoints(flags.checkpoints);
  if (!checkpoints) {
    source.options = Unexpected(checkpoints.error());
    return source;
  }
  options.checkpoints = std::move(*checkpoints);
  source.options = std::move(options);
  return source;
}

verify::ChainCheckpoint givenCheckpoint(std::uint64_t height, std::string hash) {
  return verify::ChainCheckpoint{
      .height = height, .hash = std::move(hash), .label = "--btc-checkpoint " + std::to_string(height)};
}

Result<std::vector<verify::ChainCheckpoint>> parseCheckpoints(const std::vector<std::string>& values) {
  std::vector<verify::ChainCheckpoint> out;
  // Runs parallel to out: sources[i] is the text that gave out[i], kept for the message about a
  // conflict. The pointers stay good because values does not change during the call.
  std::vector<const std::string*> sources;
  for (const std::string& value : values) {
    const std::string prefix = "--btc-checkpoint " + util::quote(value) + ": ";
    std::size_t colon = value.find(':');
    std::optional<std::uint64_t> height;
    std::optional<verify::BlockHash> hash;
    if (colon != std::string::npos) {
      height = parseCheckpointHeight(std::string_view(value).substr(0, colon));
      hash = verify::parseDisplayHash(std::string_view(value).substr(colon + 1));
    }
    if (!height || !hash) return fail(prefix + "want height:blockhash");
    // Printing the parsed hash again gives each checkpoint one spelling, which the string
    // comparisons below rely on.
    verify::ChainCheckpoint checkpoint = givenCheckpoint(*height, verify::displayHash(*hash));
    for (const verify::PinnedEpoch& epoch : verify::pinnedEpochs()) {
      // Height and hash must match together or not at all. With 100:A pinned, 100:A and 101:B
      // pass, while 100:B (one height, two hashes) and 101:A (one hash, two heights) are refused.
      if ((epoch.lastHeight == checkpoint.height) != (epoch.lastHash == checkpoint.hash)) {
        return fail(prefix + "contradicts the pinned checkpoint " + std::to_string(epoch.lastHeight) + ":" +
                    epoch.lastHash);
      }
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
      // The same rule among the given values, so an exact repeat passes and is stored again.
      if ((out[i].height == checkpoint.height) != (out[i].hash == checkpoint.hash)) {
        return fail(prefix + "contradicts --btc-checkpoint " + util::quote(*sources[i]));
      }
    }
    out.push_back(std::move(checkpoint));
    sources.push_back(&value);
  }
  return out;
}

}  // namespace morra::cli
