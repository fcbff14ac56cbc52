#pragma once
// The one index of an opened zip's members, built once and shared by every
// reader of the zip: the manifest check, response.json, the package's members
// and the timeline's text.txt.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morra::util {
class ZipArchive;
}  // namespace morra::util

namespace morra::verify {

struct MemberIndex {
  // Full stored name -> the member of that name, manifest.json aside (the zip
  // reader refuses an archive that repeats a name), the one the manifest
  // check hashes. Sorted by name, one entry per name; the
  // names are views of the zip's member list, so the index lives no longer
  // than the zip it was built from.
  std::vector<std::pair<std::string_view, std::size_t>> byName;
  // The member named exactly manifest.json; its presence marks a bare
  // bundle.
  std::optional<std::size_t> manifest;
  // The first member, not a directory, with the base name dossier-index.json:
  // the index verify-dossier reads, the mark of a dossier (zip_kind.hpp).
  std::optional<std::size_t> dossierIndex;
  // Package members by base name, in archive order (in a sound package at
  // most one of each: see packageNameFault), and the members with other base names, directories excepted.
  std::vector<std::size_t> bundles, tokens, proofs, uncoveredMembers;

  static MemberIndex of(const util::ZipArchive& zip);

  // The member a reader of the name gets: the one the manifest check hashed.
  std::optional<std::size_t> find(std::string_view name) const;
  // The position in byName of the name, if it is there.
  std::optional<std::size_t> position(std::string_view name) const;
  // No member named manifest.json, and some member with the base name
  // bundle.zip.
  bool mayBePackage() const { return !manifest && !bundles.empty(); }
  // The base names of uncoveredMembers, in archive order.
  std::vector<std::string> uncovered(const util::ZipArchive& zip) const;
};

// The fault of a zip whose member names carry meaning (a package, a
// dossier), where every reader must find the same member under a name: two
// members whose base name is one that `meaningful` accepts, in whatever
// folders. (Names that extractors write to one file never open.) None when
// the names are sound.
std::optional<std::string> memberNameFault(const util::ZipArchive& zip,
                                           const std::function<bool(std::string_view base)>& meaningful);

// The fault of a package's member names: memberNameFault with the base
// names bundle.zip, timestamp.tsr and bundle.zip.ots.
std::optional<std::string> packageNameFault(const util::ZipArchive& zip);

// The last of the candidates that reads in full within maxBytes: a later
// member of a name replaces an earlier one, and an unreadable one (CRC-32
// mismatch, corrupt data, too large) is passed over. None when none reads.
std::optional<std::string> readLastOf(const util::ZipArchive& zip, const std::vector<std::size_t>& candidates,
                                      std::uint64_t maxBytes);

}  // namespace morra::verify
