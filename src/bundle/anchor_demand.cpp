#include "bundle/anchor_demand.hpp"

namespace morra::verify {
namespace {

std::string tokenFlags(const AnchorDemands& demands) {
  if (demands.requirePinnedTsa && demands.tsaRoot) return "--require-pinned-tsa and --tsa-root";
  return demands.requirePinnedTsa ? "--require-pinned-tsa" : "--tsa-root";
}

}  // namespace

TSRResult missingTokenResult(const AnchorDemands& demands, EvidenceShape shape, std::string bundleSha256) {
  TSRResult result;
  result.BundleSHA256 = std::move(bundleSha256);
  result.PinnedRequired = demands.requirePinnedTsa;
  result.Pass = false;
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
