/*
 * Looks a member up by name in the bundle's index and reads it within a size limit, reducing every
 * failure to "not found".
 */
#include "bundle/bundlefile.hpp"

#include "bundle/member_index.hpp"
#include "zip/zip.hpp"

namespace morra::verify {

std::optional<std::string> readBundleMember(const util::ZipArchive& bundle, const MemberIndex& index,
                                            std::string_view name, std::uint64_t maxBytes) {
  const std::optional<std::size_t> member = index.find(name);
  if (!member) return std::nullopt;
  auto data = bundle.read(*member, maxBytes);
  if (!data) return std::nullopt;
  return std::move(*data);
}

BundleFile ExtractBundleFile(std::string_view bundle, std::string_view name, std::uint64_t maxBytes) {
  auto zip = util::ZipArchive::openBytes(bundle);
  if (!zip) return {};
  auto data = readBundleMember(*zip, MemberIndex::of(*zip), name, maxBytes);
  if (!data) return {};
  // The flag is what tells an empty member, found with no bytes, from one that is absent or
  // unreadable.
  return BundleFile{std::move(*data), true};
}

}  // namespace morra::verify
