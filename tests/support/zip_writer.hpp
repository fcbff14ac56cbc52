#pragma once
// Builds zip archives byte by byte for tests: stored or deflated members, raw
// names (duplicates, control bytes, invalid UTF-8), directory attributes,
// extra fields, data descriptors and deliberately wrong CRC-32 values.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morra::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  bool deflate = false;
  bool corruptCrc = false;          // store a CRC-32 that does not match
  // Set or clear the UTF-8 name flag whatever the name holds; none: set on
  // names that are UTF-8 beyond ASCII, as common writers do.
  std::optional<bool> utf8Flag{};
  std::optional<bool> localUtf8Flag{};  // the local header's flag, where it differs
  std::uint16_t method = 0xFFFF;    // explicit method id; 0xFFFF: 0 or 8 from deflate
  std::uint8_t creator = 3;         // 3: Unix, 0: MS-DOS
  std::uint32_t externalAttributes = 0100644u << 16;
  std::string localExtra{};    // the extra field of the local header, as written
  std::string centralExtra{};  // the extra field of the central record
  // Flag a data descriptor: the local header holds zeros for CRC-32 and
  // sizes, and a signed descriptor with 32-bit sizes follows the data, as
  // streaming writers do.
  bool descriptor = false;
};

// An extra field: id, size, body.
std::string extraField(std::uint16_t id, const std::string& body);
// An Info-ZIP Unicode Path extra field (0x7075) that gives path as the
// name of the member whose header name is headerName (its CRC-32 is of
// headerName).
std::string unicodePathExtra(const std::string& headerName, const std::string& path);
// The data descriptor a streaming writer puts after data: signature, CRC-32
// and both sizes, 32-bit, or 64-bit when zip64.
std::string dataDescriptor(const std::string& data, bool zip64 = false);

// A file entry of name and data, stored or deflated.
ZipEntry fileEntry(const std::string& name, const std::string& data, bool deflate = false);

// A directory entry: name ends in "/", Unix directory attributes.
ZipEntry directoryEntry(const std::string& name);

std::string buildZip(const std::vector<ZipEntry>& entries);

// Shorthand: stored members from name/content pairs.
std::string buildZip(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace morra::testing
