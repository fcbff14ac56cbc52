#include "bundle/bundlefile.hpp"

#include <optional>

#include "bundle/member_index.hpp"
#include "zip/zip.hpp"

namespace morra::verify {

BundleFile ExtractBundleFile(std::string_view bundle, std::string_view name, std::uint64_t maxBytes) {
  auto zip = util::ZipArchive::openBytes(bundle);
  if (!zip) return {};
  // The member the manifest check hashes: the last of the name.
  const std::optional<std::size_t> last = MemberIndex::of(*zip).find(name);
  if (!last) return {};
  auto data = zip->read(*last, maxBytes);
  if (!data) return {};
  return BundleFile{std::move(*data), true};
}

}  // namespace morra::verify
