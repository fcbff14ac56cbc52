#include "bundle/package.hpp"

#include <algorithm>

#include "bundle/member_index.hpp"

namespace morra::verify {

PackageParts takePackageApart(const util::ZipArchive& zip, const MemberIndex& index, std::uint64_t maxMemberBytes) {
  PackageParts parts;
  if (!index.mayBePackage()) return parts;
  if (auto fault = packageNameFault(zip)) {
    parts.fault = "open zip: " + *fault;
    return parts;
  }
  // The names are sound: there is one bundle.zip.
  const std::size_t member = index.bundles.back();
  if (auto span = zip.storedSpan(member)) {
    // Checked in place, as a window of the package's file or bytes.
    auto inner = util::ZipArchive::openSpan(*span);
    if (inner) {
      parts.bundle = std::move(*inner);
      parts.crcPending = true;
    } else {
      // No zip inside: a fault of this package, unless the member is
      // unreadable anyway.
      if (!zip.stream(member, [](std::string_view) {})) return parts;
      parts.fault = "open zip: " + inner.error().message;
    }
    parts.bundleBytes = *span;
  } else {
    // Only a deflated one is inflated into memory, within its bound.
    auto bytes = zip.read(member, maxMemberBytes);
    if (!bytes) return parts;
    parts.inflated = std::make_shared<const std::string>(std::move(*bytes));
    parts.bundleBytes.bytes = *parts.inflated;
    parts.bundleBytes.length = parts.inflated->size();
    auto inner = util::ZipArchive::openBytes(*parts.inflated);
    if (inner) {
      parts.bundle = std::move(*inner);
    } else {
      parts.fault = "open zip: " + inner.error().message;
    }
  }
  parts.hasBundle = true;
  parts.bundleMember = member;
  parts.token = readLastOf(zip, index.tokens, std::min(maxMemberBytes, kMaxTokenBytes));
  parts.proof = readLastOf(zip, index.proofs, std::min(maxMemberBytes, kMaxProofBytes));
  parts.uncovered = index.uncovered(zip);
  return parts;
}

ExtractedPackage ExtractPackage(std::string_view bytes, std::uint64_t maxMemberBytes) {
  auto zip = util::ZipArchive::openBytes(bytes);
  if (!zip) return {};
  PackageParts parts = takePackageApart(*zip, MemberIndex::of(*zip), maxMemberBytes);
  ExtractedPackage package;
  package.fault = std::move(parts.fault);
  if (!parts.hasBundle) return package;
  // The one pass over a stored bundle.zip that checks its CRC-32.
  if (parts.crcPending && !zip->stream(parts.bundleMember, [](std::string_view) {})) return {};
  package.bundle = parts.bundleBytes.bytes;
  package.bundleCopy = std::move(parts.inflated);
  package.tsr = std::move(parts.token);
  package.ots = std::move(parts.proof);
  package.uncovered = std::move(parts.uncovered);
  package.isPackage = true;
  return package;
}

}  // namespace morra::verify
