#pragma once
// The decoder of a bundle's manifest.json, read from its member as it is
// decoded: no document model is built and the member's text is never held
// whole.
#include <cstddef>
#include <optional>
#include <vector>

#include "bundle/manifest.hpp"
#include "util/error.hpp"

namespace morra::util {
class ZipArchive;
}  // namespace morra::util

namespace morra::verify {

// manifest.json as decoded: the manifest without its artifact list, and the
// listed entries read straight into the checks of them (Name, ExpectedHash,
// ExpectedSize); none when the key is missing or null.
struct DecodedManifest {
  Manifest manifest;
  std::optional<std::vector<ArtifactCheck>> entries;
};

// Decodes the member at index. Errors: the member's read error (that of
// reading it whole within kMaxManifestBytes); the decoder's ("duplicate key
// \"KEY\"", a type error naming the field); "more than N artifacts", N being
// the zip's member count and kMaxManifestEntriesBeyondMembers.
Result<DecodedManifest> readManifestMember(const util::ZipArchive& zip, std::size_t index);

}  // namespace morra::verify
