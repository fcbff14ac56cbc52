#include "verify/bundlefile.hpp"

#include <optional>

#include "util/zip.hpp"

namespace morra::verify {

BundleFile ExtractBundleFile(std::string_view bundle, std::string_view name, std::uint64_t maxBytes) {
  auto zip = util::ZipArchive::openBytes(bundle);
  if (!zip) return {};
  // The last member of the name is the one the manifest check hashes, so
  // the bytes handed out are the bytes whose digest was confirmed.
  const auto& members = zip->members();
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].name == name) last = i;
  }
  if (!last) return {};
  auto data = zip->read(*last, maxBytes);
  if (!data) return {};
  return BundleFile{std::move(*data), true};
}

}  // namespace morra::verify
