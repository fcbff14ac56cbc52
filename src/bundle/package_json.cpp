/*
 * Writes a package's results as members of a JSON object the caller has already opened, and can
 * first move them out of the evidence for later writing. writeEvidenceMembers builds on
 * writeResultMembers, so the shared members keep one form and order.
 */
#include "bundle/package_json.hpp"

#include "util/json_writer.hpp"

namespace morra::verify {

// The evidence is left with moved-from results, so anything still needed from them must be read
// before this call.
std::shared_ptr<const PackageResults> takeResults(verify::Evidence& evidence) {
  auto results = std::make_shared<PackageResults>();
  results->manifest = std::move(evidence.bundle);
  results->tsr = std::move(evidence.tsr);
  results->ots = std::move(evidence.ots);
  return results;
}

void writeResultMembers(util::JsonWriter& json, const verify::BundleResult& bundle,
                        const std::optional<verify::TSRResult>& tsr, const std::optional<verify::OTSResult>& ots) {
  json.key("manifest");
  verify::writeJSON(json, bundle);
  // An absent result leaves its key out altogether; no null is written.
  if (tsr) {
    json.key("rfc3161");
    verify::writeJSON(json, *tsr);
  }
  if (ots) {
    json.key("ots");
    verify::writeJSON(json, *ots);
  }
}

void writeEvidenceMembers(util::JsonWriter& json, const verify::BundleResult& bundle,
                          const std::optional<verify::TSRResult>& tsr, const std::optional<verify::OTSResult>& ots,
                          const std::vector<std::string>& uncovered) {
  writeResultMembers(json, bundle, tsr, ots);
  if (!uncovered.empty()) json.key("uncoveredFiles").stringsOrNull(uncovered);
}

void writeReasonObjects(util::JsonWriter& json, const Reasons& reasons) {
  // No reasons means nothing is written, and the caller's array stays empty.
  for (const Reason& reason : reasons) {
    json.beginObject();
    json.key("code").string(reasonCode(reason.kind));
    json.key("text").string(reasonText(reason));
    json.endObject();
  }
}

}  // namespace morra::verify
