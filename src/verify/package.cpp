#include "verify/package.hpp"

#include "util/zip.hpp"

namespace morra::verify {

namespace {
// A sidecar or bundle member that inflates beyond this is treated as
// unreadable, so that a zip bomb cannot exhaust memory.
constexpr std::uint64_t kMaxPackageMemberBytes = 4ull << 30;
}  // namespace

ExtractedPackage ExtractPackage(std::string_view bytes) {
  ExtractedPackage package;
  auto zip = util::ZipArchive::openBytes(bytes);
  if (!zip) return package;
  std::optional<std::string> bundle;
  const auto& members = zip->members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    std::string base = util::baseName(members[i].name);
    if (base == "bundle.zip" || base == "timestamp.tsr" || base == "bundle.zip.ots") {
      auto data = zip->read(i, kMaxPackageMemberBytes);
      if (!data) continue;
      if (base == "bundle.zip") {
        bundle = std::move(*data);
      } else if (base == "timestamp.tsr") {
        package.tsr = std::move(*data);
      } else {
        package.ots = std::move(*data);
      }
    } else if (!members[i].isDirectory) {
      package.uncovered.push_back(std::move(base));
    }
  }
  if (!bundle) return ExtractedPackage{};
  package.bundle = std::move(*bundle);
  package.isPackage = true;
  return package;
}

bool mayBePackageFile(const std::string& path) {
  auto zip = util::ZipArchive::openFile(path);
  if (!zip) return false;
  for (const util::ZipMember& member : zip->members()) {
    if (util::baseName(member.name) == "bundle.zip") return true;
  }
  return false;
}

}  // namespace morra::verify
