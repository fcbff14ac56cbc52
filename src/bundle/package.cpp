#include "bundle/package.hpp"

#include <algorithm>

#include "bundle/member_index.hpp"
#include "zip/zip.hpp"

namespace morra::verify {

ExtractedPackage ExtractPackage(std::string_view bytes, std::uint64_t maxMemberBytes) {
  auto zip = util::ZipArchive::openBytes(bytes);
  if (!zip) return {};
  const MemberIndex index = MemberIndex::of(*zip);
  // A package whose names shadow one another is none.
  if (!index.mayBePackage() || packageNameFault(*zip)) return {};
  ExtractedPackage package;
  // The last bundle.zip that reads in full. A stored one is used in place once
  // the zip reader has checked it (CRC-32 included); only one that must be
  // inflated is copied.
  for (auto it = index.bundles.rbegin(); it != index.bundles.rend() && !package.isPackage; ++it) {
    auto stored = zip->storedSpan(*it);
    if (stored && stored->inMemory()) {
      auto checked = zip->stream(*it, [](std::string_view) {});
      if (checked && *checked == stored->bytes.size()) {
        package.bundle = stored->bytes;
        package.isPackage = true;
      }
    } else if (auto data = zip->read(*it, maxMemberBytes)) {
      package.bundleCopy = std::make_shared<const std::string>(std::move(*data));
      package.bundle = *package.bundleCopy;
      package.isPackage = true;
    }
  }
  if (!package.isPackage) return {};
  package.tsr = readLastOf(*zip, index.tokens, std::min(maxMemberBytes, kMaxTokenBytes));
  package.ots = readLastOf(*zip, index.proofs, std::min(maxMemberBytes, kMaxProofBytes));
  package.uncovered = index.uncovered(*zip);
  return package;
}

}  // namespace morra::verify
