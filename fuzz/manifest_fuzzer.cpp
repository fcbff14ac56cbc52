// The manifest check of a bundle zip held in memory, through the evidence
// pipeline, and its report and JSON.
#include <cstdint>
#include <string_view>

#include "bundle/evidence.hpp"
#include "bundle/manifest.hpp"
#include "util/json_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  morra::verify::EvidenceOptions options;
  options.kinds =
      size % 2 == 0 ? morra::verify::EvidenceKinds::BundleOnly : morra::verify::EvidenceKinds::BundleOrPackage;
  const morra::verify::Evidence evidence = morra::verify::verifyEvidenceBytes(bytes, options);
  if (evidence.fault == morra::verify::EvidenceFault::None) {
    morra::verify::FormatHumanReport(evidence.bundle);
    morra::util::JsonWriter json;
    morra::verify::writeJSON(json, evidence.bundle);
  }
  return 0;
}
