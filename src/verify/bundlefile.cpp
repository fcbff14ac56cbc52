#include "verify/bundlefile.hpp"

#include "util/zip.hpp"

namespace morra::verify {

BundleFile ExtractBundleFile(std::string_view bundle, std::string_view name, std::uint64_t maxBytes) {
  auto zip = util::ZipArchive::openBytes(bundle);
  if (!zip) return {};
  const auto& members = zip->members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].name != name) continue;
    auto data = zip->read(i, maxBytes);
    if (!data) return {};
    return BundleFile{std::move(*data), true};
  }
  return {};
}

}  // namespace morra::verify
