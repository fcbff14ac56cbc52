/*
 * Sorts the members of a zip in one pass, so that later checks can find them without walking the
 * archive again. Each member is classed twice, independently: by full name for the manifest check,
 * and by base name for the parts of an evidence package.
 */
#include "verify/member_index.hpp"

#include "util/zip.hpp"

namespace morra::verify {

MemberIndex MemberIndex::of(const util::ZipArchive& zip) {
  MemberIndex index;
  const auto& members = zip.members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    const util::ZipMember& member = members[i];
    if (member.name == "manifest.json") {
      index.manifest = i;
    } else {
      // Assignment, not insertion: of two members with the same name the later position stays.
      index.byName[member.name] = i;
    }
    std::string base = util::baseName(member.name);
    if (base == "bundle.zip") {
      index.bundles.push_back(i);
    } else if (base == "timestamp.tsr") {
      index.tokens.push_back(i);
    } else if (base == "bundle.zip.ots") {
      index.proofs.push_back(i);
    } else if (!member.isDirectory) {
      index.uncovered.push_back(std::move(base));
    }
  }
  return index;
}

std::optional<std::size_t> MemberIndex::find(std::string_view name) const {
  if (name == "manifest.json") return manifest;
  auto found = byName.find(std::string(name));
  if (found == byName.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> readLastOf(const util::ZipArchive& zip, const std::vector<std::size_t>& candidates,
                                      std::uint64_t maxBytes) {
  // Goes from the back, so the last readable candidate wins: for positions 2, 5 and 9 it tries 9
  // first, and 5 only if 9 cannot be read.
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    if (auto data = zip.read(*it, maxBytes)) return std::move(*data);
  }
  return std::nullopt;
}

}  // namespace morra::verify
