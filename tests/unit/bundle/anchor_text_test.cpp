// The short text of a proof's standing that the timeline shows: its blocks
// with their standing, or its status.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bundle/anchor_text.hpp"

namespace morra::verify {
namespace {

verify::Attestation attestation(const char* kind, std::uint64_t height) {
  verify::Attestation a;
  a.Kind = kind;
  a.BlockHeight = height;
  return a;
}

TEST(OtsSummary, BlocksWithTheirStandingOrStatus) {
  verify::OTSResult result;
  result.HashesMatch = true;  // a proof of the bundle's own bytes
  result.Status = "pending";
  EXPECT_EQ(otsSummary(result), "in afwachting") << "tree not read";

  result.Attestations = std::vector<verify::Attestation>{attestation("pending", 0), attestation("unknown", 0)};
  EXPECT_EQ(otsSummary(result), "in afwachting") << "no block height";

  result.Status = "unknown";
  result.Attestations = std::vector<verify::Attestation>{attestation("unknown", 0)};
  EXPECT_EQ(otsSummary(result), "onbekende attestatie");

  result.Status = "mixed";
  result.Attestations = std::vector<verify::Attestation>{
      attestation("bitcoin", 812345), attestation("pending", 0), attestation("bitcoin", 800001)};
  EXPECT_EQ(otsSummary(result), "blok 812345 (onbevestigd), blok 800001 (onbevestigd)")
      << "attestation order, zero heights left out";
  result.BTCConfirmed = {800001};
  EXPECT_EQ(otsSummary(result), "blok 812345 (onbevestigd), blok 800001 (bevestigd)");
  EXPECT_EQ(blockStanding(result, 3), "bevestigd");
  EXPECT_EQ(blockStanding(result, 1), "onbevestigd");
  // Block data that gives the block another root contradicts it.
  result.BTCContradicted = {1};
  EXPECT_EQ(otsSummary(result), "blok 812345 (WIJKT AF van de blokdata), blok 800001 (bevestigd)");
  EXPECT_EQ(verify::attestationState(result, 1), verify::AttestationState::Contradicted);
  EXPECT_EQ(verify::attestationState(result, 2), verify::AttestationState::Pending);
  EXPECT_EQ(verify::attestationState(result, 3), verify::AttestationState::Confirmed);
  result.BTCContradicted.clear();
  // Proof of work also gives the block's time; a block it found too shallow
  // is confirmed by nothing else.
  result.BTCChain = {{.Attestation = 3, .BlockHeight = 800001, .BlockHash = "00", .BlockTime = "2023-07-24T10:00:00Z",
                      .HeadersOnTop = 7, .Rule = verify::ChainRule::LinkedToCheckpoint, .CheckpointHeight = 800063,
                      .Confirmed = true},
                     {.Attestation = 1, .BlockHeight = 812345, .BlockHash = "00", .BlockTime = "2023-10-09T00:00:00Z",
                      .HeadersOnTop = 2, .Rule = verify::ChainRule::LinkedToCheckpoint, .CheckpointHeight = 814463,
                      .Confirmed = false}};
  EXPECT_EQ(otsSummary(result), "blok 812345 (onbevestigd: niet gekoppeld tot aan het checkpoint op hoogte 814463), "
                                "blok 800001 (bevestigd, bloktijd 2023-07-24T10:00:00Z, gekoppeld tot aan het "
                                "checkpoint op hoogte 800063)");
  // Above the highest checkpoint depth decides; a block too shallow stays
  // plainly unconfirmed.
  result.BTCChain[0].Rule = result.BTCChain[1].Rule = verify::ChainRule::Depth;
  result.BTCChain[0].CheckpointHeight = result.BTCChain[1].CheckpointHeight = 799999;
  EXPECT_EQ(otsSummary(result), "blok 812345 (onbevestigd), blok 800001 (bevestigd, bloktijd 2023-07-24T10:00:00Z, 7 "
                                "headers erbovenop, boven het hoogste checkpoint op hoogte 799999)");

  // A proof read for other bytes than the bundle's anchors none of its
  // blocks for it, however confirmed; pending or not.
  result.HashesMatch = false;
  EXPECT_EQ(otsSummary(result), "bewijs hoort niet bij deze bundel (gemaakt voor andere bytes)");
  result.Status = "pending";
  result.Attestations = std::vector<verify::Attestation>{attestation("pending", 0)};
  EXPECT_EQ(otsSummary(result), "bewijs hoort niet bij deze bundel (gemaakt voor andere bytes)");
  result.Attestations.reset();
  EXPECT_EQ(otsSummary(result), "in afwachting") << "tree not read";
  result.HashesMatch = true;

  result.Attestations = std::vector<verify::Attestation>{};
  result.Status.clear();
  EXPECT_EQ(otsSummary(result), "");
}

}  // namespace
}  // namespace morra::verify
