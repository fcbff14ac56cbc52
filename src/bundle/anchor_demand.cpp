/*
 * Builds the failed results that stand in for a token or proof that was demanded but not found.
 * tokenDemandFlags lists the flags behind a token demand, tokenFlags joins them into text, and
 * missingTokenResult puts that text in its error; missingProofResult has a single flag to name.
 */
#include "bundle/anchor_demand.hpp"

namespace morra::verify {
namespace {

std::string tokenFlags(const AnchorDemands& demands) {
  const std::vector<std::string> flags = tokenDemandFlags(demands);
  std::string text;
  // The separator goes before each flag but the first: two flags read "--require-pinned-tsa and
  // --tsa-root".
  for (const std::string& flag : flags) text += (text.empty() ? "" : " and ") + flag;
  return text;
}

}  // namespace

std::vector<std::string> tokenDemandFlags(const AnchorDemands& demands) {
  std::vector<std::string> flags;
  // These tests must cover the same fields as AnchorDemands::token(); a demand left out here would
  // be missing from the "required by" text.
  if (demands.requirePinnedTsa) flags.emplace_back("--require-pinned-tsa");
  if (demands.tsaRoot) flags.emplace_back("--tsa-root");
  if (demands.requireQualified) flags.emplace_back("--require-qualified");
  return flags;
}

TSRResult missingTokenResult(const AnchorDemands& demands, EvidenceShape shape, std::string bundleSha256) {
  TSRResult result;
  result.BundleSHA256 = std::move(bundleSha256);
  result.PinnedRequired = demands.requirePinnedTsa;
  result.Pass = false;
  // A package can carry its own token, so its message names both places that came up empty.
  const std::string where = shape == EvidenceShape::Package
                                ? "the package holds no timestamp.tsr and no --tsr was given"
                                : "no --tsr was given";
  result.Errors.push_back("no time-stamp token: " + where + " (required by " + tokenFlags(demands) + ")");
  return result;
}

OTSResult missingProofResult(const AnchorDemands& demands, EvidenceShape shape, std::string bundleSha256) {
  OTSResult result;
  result.BundleSHA256 = std::move(bundleSha256);
  result.RequireBitcoin = demands.otsRequireBitcoin;
  result.Pass = false;
  const std::string where = shape == EvidenceShape::Package
                                ? "the package holds no bundle.zip.ots and no --ots was given"
                                : "no --ots was given";
  result.Errors.push_back("no OpenTimestamps proof: " + where + " (required by --ots-require-bitcoin)");
  return result;
}

}  // namespace morra::verify
