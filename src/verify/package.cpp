/*
 * Recognises a zip that wraps a bundle.zip and takes out the bundle, its two sidecars and the
 * names of the other files. A zip with its own manifest.json at the top is treated as a bundle and
 * not as a package.
 */
#include "verify/package.hpp"

#include "util/zip.hpp"

namespace morra::verify {

ExtractedPackage ExtractPackage(std::string_view bytes, std::uint64_t maxMemberBytes) {
  ExtractedPackage package;
  auto zip = util::ZipArchive::openBytes(bytes);
  if (!zip || holdsManifest(*zip)) return package;
  std::optional<std::size_t> bundleIndex;
  const auto& members = zip->members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    std::string base = util::baseName(members[i].name);
    if (base == "bundle.zip") {
      // A stored bundle is used in place once the zip reader has checked it
      // (CRC-32 included); only one that must be inflated is copied.
      auto stored = zip->storedSpan(i);
      // Streams into an empty sink just to have the zip reader check the data. Without a stored
      // span the zero is a filler: the next condition already fails and the member is read as a
      // copy.
      auto checked = stored ? zip->stream(i, [](std::string_view) {}) : Result<std::uint64_t>(0);
      if (stored && checked && *checked == stored->bytes.size()) {
        package.bundle = stored->bytes;
        package.bundleCopy.reset();
        bundleIndex = i;
      } else if (auto data = zip->read(i, maxMemberBytes)) {
        package.bundleCopy = std::make_shared<const std::string>(std::move(*data));
        package.bundle = *package.bundleCopy;
        bundleIndex = i;
      }
    } else if (base == "timestamp.tsr" || base == "bundle.zip.ots") {
      auto data = zip->read(i, maxMemberBytes);
      if (!data) continue;
      if (base == "timestamp.tsr") {
        package.tsr = std::move(*data);
      } else {
        package.ots = std::move(*data);
      }
    } else if (!members[i].isDirectory) {
      package.uncovered.push_back(std::move(base));
    }
  }
  // Sidecars and names gathered so far are dropped when no bundle.zip could be read.
  if (!bundleIndex) return ExtractedPackage{};
  package.isPackage = true;
  return package;
}

bool holdsManifest(const util::ZipArchive& zip) {
  for (const util::ZipMember& member : zip.members()) {
    // Compares the full name, so a manifest.json inside a folder does not count.
    if (member.name == "manifest.json") return true;
  }
  return false;
}

// Looks at names only; true does not promise that the bundle.zip member can be read.
bool mayBePackage(const util::ZipArchive& zip) {
  if (holdsManifest(zip)) return false;
  for (const util::ZipMember& member : zip.members()) {
    if (util::baseName(member.name) == "bundle.zip") return true;
  }
  return false;
}

}  // namespace morra::verify
