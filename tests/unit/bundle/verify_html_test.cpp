// The HTML report of verify: the block time of a confirmation by proof of
// work.
#include <gtest/gtest.h>

#include "bundle/verify_html.hpp"

namespace morra::util {
namespace {

// An attestation that proof of work confirmed shows when its block was mined;
// one too shallow says so.
TEST(VerifyHtml, ProofOfWorkConfirmationsShowTheBlockTime) {
  // Starts as a result whose two attestations are both of kind bitcoin; BTCChain is replaced
  // halfway so that one fixture covers both chain rules.
  verify::OTSResult ots;
  ots.Status = "confirmed";
  ots.Attestations = std::vector<verify::Attestation>(2);
  for (std::size_t i = 0; i < 2; ++i) {
    (*ots.Attestations)[i].Kind = "bitcoin";
    (*ots.Attestations)[i].BlockHeight = 465695 + i;
  }
  // Attestation counts from 1 here, while the vector above is indexed from 0: entry 1 belongs to
  // Attestations[0] at height 465695 and entry 2 to Attestations[1] at 465696.
  ots.BTCChain = {{.Attestation = 1, .BlockHeight = 465695, .BlockHash = "00ab", .BlockTime = "2017-05-10T03:32:10Z",
                   .HeadersOnTop = 1, .Rule = verify::ChainRule::LinkedToCheckpoint, .CheckpointHeight = 465695,
                   .Confirmed = true},
                  {.Attestation = 2, .BlockHeight = 465696, .BlockHash = "00cd", .BlockTime = "2017-05-10T03:40:00Z",
                   .HeadersOnTop = 0, .Rule = verify::ChainRule::LinkedToCheckpoint, .CheckpointHeight = 467711,
                   .Confirmed = false}};
  const std::string doc = verify::formatVerifyHtml(verify::BundleResult{}, std::nullopt, ots, {}, HtmlFooter{});
  // The searched text is also the tail of "not confirmed by proof of work</span>", so the words
  // after the span are what tell the confirmed entry from the refused one.
  EXPECT_NE(doc.find("confirmed by proof of work</span>: mined 2017-05-10T03:32:10Z, linked up to the checkpoint at "
                     "height 465695"),
            std::string::npos);
  EXPECT_NE(doc.find("not confirmed by proof of work</span>: not linked up to the checkpoint at height 467711"),
            std::string::npos);
  // Under the Depth rule the count of headers on top is reported, beside the highest checkpoint,
  // which lies below both blocks: 832607 against 900000.
  ots.BTCChain = {{.Attestation = 1, .BlockHeight = 900000, .BlockHash = "00ab", .BlockTime = "2025-05-10T03:32:10Z",
                   .HeadersOnTop = 1, .Rule = verify::ChainRule::Depth, .CheckpointHeight = 832607,
                   .Confirmed = true},
                  {.Attestation = 2, .BlockHeight = 900001, .BlockHash = "00cd", .BlockTime = "2025-05-10T03:40:00Z",
                   .HeadersOnTop = 0, .Rule = verify::ChainRule::Depth, .CheckpointHeight = 832607,
                   .Confirmed = false}};
  const std::string deep = verify::formatVerifyHtml(verify::BundleResult{}, std::nullopt, ots, {}, HtmlFooter{});
  // One header takes the singular "1 header"; the refused entry below has none and takes the
  // plural, "only 0 headers".
  EXPECT_NE(deep.find("confirmed by proof of work</span>: mined 2025-05-10T03:32:10Z, 1 header on top, above the "
                      "highest checkpoint at height 832607"),
            std::string::npos);
  EXPECT_NE(deep.find("not confirmed by proof of work</span>: only 0 headers on top"), std::string::npos);
}

}  // namespace
}  // namespace morra::util
