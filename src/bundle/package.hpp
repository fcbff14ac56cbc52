#pragma once
// Evidence packages: one zip that carries bundle.zip with its two sidecars.
// takePackageApart is the one reading of a package: the evidence pipeline
// (evidence.hpp) checks what it finds, and ExtractPackage hands it out.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/input_bounds.hpp"
#include "zip/zip.hpp"

namespace morra::verify {

struct MemberIndex;

// A bundle.zip member that inflates beyond this is treated as unreadable, so
// that a zip bomb cannot exhaust memory; its sidecars have the bounds of
// their kinds (input_bounds.hpp).
inline constexpr std::uint64_t kMaxPackageMemberBytes = 4ull << 30;

// A zip taken apart as an evidence package.
struct PackageParts {
  // Why a zip that is meant as a package cannot be checked as one, as
  // "open zip: ...": its names shadow one another (packageNameFault; nothing
  // else is set then), or its bundle.zip reads but holds no zip (bundle is
  // unset then, the rest is filled in).
  std::optional<std::string> fault;
  // A bundle.zip member was read (or, when crcPending, found in place).
  bool hasBundle = false;
  std::size_t bundleMember = 0;  // that member, in the package
  // Its bytes: a stored member in place (a window of the package's file, or
  // a view of its bytes), a deflated one in inflated.
  util::FileSpan bundleBytes;
  std::shared_ptr<const std::string> inflated;
  // A stored bundle.zip is used in place, and its CRC-32 is checked only
  // when the member is streamed through the package's zip reader: its one
  // reader streams it once, and when that fails the member is unreadable and
  // the zip is no package.
  bool crcPending = false;
  // The bundle's bytes opened as a zip; unset when they hold none.
  std::optional<util::ZipArchive> bundle;
  std::optional<std::string> token;    // timestamp.tsr, when present (perhaps empty)
  std::optional<std::string> proof;    // bundle.zip.ots, when present (perhaps empty)
  std::vector<std::string> uncovered;  // the other base names, archive order, directories excepted
};

// Takes apart the zip that index was built from. No package (neither
// hasBundle nor fault) when a member is named exactly manifest.json (a bare
// bundle, which may well have captured a file named bundle.zip), when no
// member has the base name bundle.zip, or when it cannot be read in full: a
// CRC-32 mismatch, corrupt data, or more than maxMemberBytes once inflated.
// Members are known by their base name in any folder; the sidecars are the
// last that read within their kind's bound (and maxMemberBytes), and one
// that does not read is passed over without a message. The parts may view
// the zip's bytes, and bundle reads through the zip's file: the zip must
// outlive them.
PackageParts takePackageApart(const util::ZipArchive& zip, const MemberIndex& index,
                              std::uint64_t maxMemberBytes = kMaxPackageMemberBytes);

struct ExtractedPackage {
  // The bytes of bundle.zip: a view into the package's bytes when the member
  // is stored uncompressed (so the package's bytes must outlive this record),
  // else into bundleCopy.
  std::string_view bundle;
  std::shared_ptr<const std::string> bundleCopy;  // the inflated member, when it had to be inflated
  std::optional<std::string> tsr;        // timestamp.tsr, when present
  std::optional<std::string> ots;        // bundle.zip.ots, when present
  std::vector<std::string> uncovered;    // other base names, archive order, directories excepted
  bool isPackage = false;                // a bundle.zip member was read in full
  // The error with which the evidence pipeline stops on this zip
  // (PackageParts::fault): isPackage is false when the names shadow one
  // another, true (with the bundle's bytes) when bundle.zip holds no zip.
  std::optional<std::string> fault;
};

// Recognises an evidence package held in memory and takes it apart with
// takePackageApart, checking a stored bundle.zip's CRC-32 before handing
// out a view of it. No package (isPackage false) when the bytes are no zip
// or takePackageApart finds none.
// The result may view into bytes, which must outlive it: a temporary
// string is refused at compile time.
ExtractedPackage ExtractPackage(std::string_view bytes, std::uint64_t maxMemberBytes = kMaxPackageMemberBytes);
ExtractedPackage ExtractPackage(std::string&& bytes, std::uint64_t maxMemberBytes = kMaxPackageMemberBytes) = delete;

}  // namespace morra::verify
