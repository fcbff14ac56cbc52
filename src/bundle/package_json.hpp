#pragma once
// A package's own results as the JSON documents carry them: the "manifest",
// "rfc3161" and "ots" members that verify writes, kept per exhibit or
// capture so that verify-dossier and timeline write the very same objects.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundle/evidence.hpp"

namespace morra::util {
class JsonWriter;
}

namespace morra::verify {

struct PackageResults {
  verify::BundleResult manifest;
  std::optional<verify::TSRResult> tsr;
  std::optional<verify::OTSResult> ots;
};

// Moves the three results out of evidence that was checked (no fault).
std::shared_ptr<const PackageResults> takeResults(verify::Evidence& evidence);

// Writes "manifest", and "rfc3161" and "ots" when present, as members of the
// object being written.
void writeResultMembers(util::JsonWriter& json, const verify::BundleResult& bundle,
                        const std::optional<verify::TSRResult>& tsr, const std::optional<verify::OTSResult>& ots);

// The evidence's own members of the object being written, as `verify --json`
// and each line of `batch` carry them: writeResultMembers, then
// "uncoveredFiles" when a package holds names no check covers.
void writeEvidenceMembers(util::JsonWriter& json, const verify::BundleResult& bundle,
                          const std::optional<verify::TSRResult>& tsr, const std::optional<verify::OTSResult>& ots,
                          const std::vector<std::string>& uncovered);

// Writes each reason as an object of its code and its report line ("code",
// "text") into the array being written.
void writeReasonObjects(util::JsonWriter& json, const Reasons& reasons);

}  // namespace morra::verify
