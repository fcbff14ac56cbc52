#pragma once
// Builds zip archives byte by byte for tests: stored or deflated members, raw
// names (duplicates, control bytes, invalid UTF-8), directory attributes and
// deliberately wrong CRC-32 values.
#include <cstdint>
#include <string>
#include <vector>

namespace morra::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  bool deflate = false;
  bool corruptCrc = false;          // store a CRC-32 that does not match
  bool utf8Flag = false;            // set the UTF-8 name flag whatever the name holds
  std::uint16_t method = 0xFFFF;    // explicit method id; 0xFFFF: 0 or 8 from deflate
  std::uint8_t creator = 3;         // 3: Unix, 0: MS-DOS
  std::uint32_t externalAttributes = 0100644u << 16;
};

// A directory entry: name ends in "/", Unix directory attributes.
ZipEntry directoryEntry(const std::string& name);

std::string buildZip(const std::vector<ZipEntry>& entries);

// Shorthand: stored members from name/content pairs.
std::string buildZip(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace morra::testing
