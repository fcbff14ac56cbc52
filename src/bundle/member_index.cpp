/*
 * Sorts a zip's members in one pass into the lookups its readers share: a table of full names for
 * binary search, the manifest's place, and lists by base name. Members are carried as positions in
 * zip.members(), so an index means something only together with the zip it was built from. The
 * name checks walk the member list on their own, without an index, and report base names held
 * twice. readLastOf works on the position lists and settles such repeats by taking the last member
 * that reads.
 */
#include "bundle/member_index.hpp"

#include <algorithm>

#include "util/quote.hpp"
#include "zip/zip.hpp"

namespace morra::verify {

MemberIndex MemberIndex::of(const util::ZipArchive& zip) {
  MemberIndex index;
  const auto& members = zip.members();
  index.byName.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    const util::ZipMember& member = members[i];
    // Kept out of byName, so position() never finds manifest.json while find() answers it from
    // this field.
    if (member.name == "manifest.json") {
      index.manifest = i;
    } else {
      index.byName.emplace_back(member.name, i);
    }
    // The lists go by base name whatever the folder, so x/bundle.zip lands both in byName under
    // its full name and in bundles.
    const std::string base = util::baseName(member.name);
    // Stands apart from the chain below: a dossier-index.json is also listed in uncoveredMembers.
    if (base == "dossier-index.json" && !member.isDirectory && !index.dossierIndex) index.dossierIndex = i;
    if (base == "bundle.zip") {
      index.bundles.push_back(i);
    } else if (base == "timestamp.tsr") {
      index.tokens.push_back(i);
    } else if (base == "bundle.zip.ots") {
      index.proofs.push_back(i);
    } else if (!member.isDirectory) {
      index.uncoveredMembers.push_back(i);
    }
  }
  // By name, and within a name by archive order; the last of each name stays.
  std::sort(index.byName.begin(), index.byName.end());
  // Compacts in place: (a,0), (a,3), (b,1) becomes (a,3), (b,1), because (a,0) is skipped when its
  // successor has the same name. out never runs ahead of it, so no entry is overwritten before it
  // is read.
  auto out = index.byName.begin();
  for (auto it = index.byName.begin(); it != index.byName.end(); ++it) {
    auto next = std::next(it);
    if (next != index.byName.end() && next->first == it->first) continue;
    *out++ = *it;
  }
  index.byName.erase(out, index.byName.end());
  index.byName.shrink_to_fit();
  return index;
}

std::optional<std::size_t> MemberIndex::position(std::string_view name) const {
  // Relies on the order that of() leaves. The search stops at the first name not below the key,
  // which may be another name or the end, hence both tests after it.
  auto found = std::lower_bound(byName.begin(), byName.end(), name,
                                [](const auto& entry, std::string_view key) { return entry.first < key; });
  if (found == byName.end() || found->first != name) return std::nullopt;
  return static_cast<std::size_t>(found - byName.begin());
}

std::optional<std::size_t> MemberIndex::find(std::string_view name) const {
  if (name == "manifest.json") return manifest;
  if (auto at = position(name)) return byName[*at].second;
  return std::nullopt;
}

std::vector<std::string> MemberIndex::uncovered(const util::ZipArchive& zip) const {
  std::vector<std::string> names;
  names.reserve(uncoveredMembers.size());
  for (std::size_t member : uncoveredMembers) names.push_back(util::baseName(zip.members()[member].name));
  return names;
}

namespace {

// The first run of equal keys, as "zip: <what>: a, b", the names in byte order.
std::optional<std::string> firstCollision(std::vector<std::pair<std::string, std::string_view>> keyed,
                                          const char* what) {
  // Pairs sort by key and then by full name, which puts equal keys side by side and their names in
  // byte order.
  std::sort(keyed.begin(), keyed.end());
  for (std::size_t i = 0; i + 1 < keyed.size(); ++i) {
    // Only the first key that repeats is reported, with all its names; later collisions stay
    // unmentioned.
    if (keyed[i].first != keyed[i + 1].first) continue;
    std::string text = std::string("zip: ") + what + ": " + util::displaySafe(keyed[i].second);
    for (std::size_t j = i + 1; j < keyed.size() && keyed[j].first == keyed[i].first; ++j) {
      text += ", " + util::displaySafe(keyed[j].second);
    }
    return text;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> memberNameFault(const util::ZipArchive& zip,
                                           const std::function<bool(std::string_view base)>& meaningful) {
  std::vector<std::pair<std::string, std::string_view>> bases;
  for (const util::ZipMember& member : zip.members()) {
    std::string base = util::baseName(member.name);
    // The key is moved in, but the full name stays a view of the zip's member list, which outlives
    // the call.
    if (meaningful(base)) bases.emplace_back(std::move(base), member.name);
  }
  return firstCollision(std::move(bases), "members of the same base name");
}

std::optional<std::string> packageNameFault(const util::ZipArchive& zip) {
  return memberNameFault(zip, [](std::string_view base) {
    return base == "bundle.zip" || base == "timestamp.tsr" || base == "bundle.zip.ots";
  });
}

std::optional<std::string> readLastOf(const util::ZipArchive& zip, const std::vector<std::size_t>& candidates,
                                      std::uint64_t maxBytes) {
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    // With candidates 2, 5, 9 and 9 unreadable, member 5 is returned and 2 is never read. A member
    // that reads as empty gives an empty string, not none.
    if (auto data = zip.read(*it, maxBytes)) return std::move(*data);
  }
  return std::nullopt;
}

}  // namespace morra::verify
