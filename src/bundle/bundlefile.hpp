#pragma once
// Reading one named member out of a bundle zip held in memory.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/input_bounds.hpp"

namespace morra::verify {

struct BundleFile {
  std::string bytes;   // empty when not found
  bool found = false;
};

// The bytes of the last member whose full stored name equals name byte for
// byte (folder part included): the member the manifest check hashes. Not
// found when the bytes are no zip, no member has the name, or that member
// cannot be opened or read in full (CRC-32 mismatch, corrupt data, larger
// than maxBytes); an earlier member of the same name is not tried. Proves nothing about the bytes: what the bundle's
// manifest check says about them is the caller's concern.
BundleFile ExtractBundleFile(std::string_view bundle, std::string_view name,
                             std::uint64_t maxBytes = kMaxPageTextBytes);

}  // namespace morra::verify
