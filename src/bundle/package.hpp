#pragma once
// Evidence packages: one zip that carries bundle.zip with its two sidecars.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/input_bounds.hpp"

namespace morra::verify {

// A bundle.zip member that inflates beyond this is treated as unreadable, so
// that a zip bomb cannot exhaust memory; its sidecars have the bounds of
// their kinds (input_bounds.hpp).
inline constexpr std::uint64_t kMaxPackageMemberBytes = 4ull << 30;

struct ExtractedPackage {
  // The bytes of bundle.zip: a view into the package's bytes when the member
  // is stored uncompressed (so the package's bytes must outlive this record),
  // else into bundleCopy.
  std::string_view bundle;
  std::shared_ptr<const std::string> bundleCopy;  // the inflated member, when it had to be inflated
  std::optional<std::string> tsr;        // timestamp.tsr, when present
  std::optional<std::string> ots;        // bundle.zip.ots, when present
  std::vector<std::string> uncovered;    // other base names, archive order, directories excepted
  bool isPackage = false;                // a bundle.zip member was read
};

// Recognises an evidence package held in memory and takes it apart, by the
// rules of the evidence pipeline (evidence.hpp), which the commands use. A zip with a member
// named exactly manifest.json is a bare bundle, never a package (a bundle may
// well have captured a file named bundle.zip). Members are known by
// their base name in any folder; a zip in which two members share one of
// the package's base names, or whose names differ only in case, is no
// package (packageNameFault); a member that cannot be read (one that
// inflates beyond maxMemberBytes, or a sidecar beyond its kind's bound,
// included) is skipped without a message.
// The result may view into bytes, which must outlive it: a temporary
// string is refused at compile time.
ExtractedPackage ExtractPackage(std::string_view bytes, std::uint64_t maxMemberBytes = kMaxPackageMemberBytes);
ExtractedPackage ExtractPackage(std::string&& bytes, std::uint64_t maxMemberBytes = kMaxPackageMemberBytes) = delete;

}  // namespace morra::verify
