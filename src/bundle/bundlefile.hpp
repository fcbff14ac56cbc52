#pragma once
// Reading one named member out of a bundle zip.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/input_bounds.hpp"

namespace morra::util {
class ZipArchive;
}  // namespace morra::util

namespace morra::verify {

struct MemberIndex;

struct BundleFile {
  std::string bytes;   // empty when not found
  bool found = false;
};

// The bytes of the last member of the opened bundle whose full stored name
// equals name byte for byte (folder part included): the member the manifest
// check hashes (index is the bundle's MemberIndex). None when no member has
// the name, or that member cannot be opened or read in full (CRC-32
// mismatch, corrupt data, larger than maxBytes); an earlier member of the
// same name is not tried. The evidence pipeline reads its text member so.
std::optional<std::string> readBundleMember(const util::ZipArchive& bundle, const MemberIndex& index,
                                            std::string_view name, std::uint64_t maxBytes = kMaxPageTextBytes);

// readBundleMember on a bundle held in memory; not found as well when the
// bytes are no zip. Proves nothing about the bytes: what the bundle's
// manifest check says about them is the caller's concern.
BundleFile ExtractBundleFile(std::string_view bundle, std::string_view name,
                             std::uint64_t maxBytes = kMaxPageTextBytes);

}  // namespace morra::verify
