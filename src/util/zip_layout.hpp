#pragma once
// Direct access to the bytes of a stored (uncompressed) member of a zip held
// in memory, so that a large member can be used without a copy.
#include <cstddef>
#include <optional>
#include <string_view>

namespace morra::util {

// The data of member `index` (central-directory order) when it is stored
// without compression or encryption and lies wholly inside the archive; none
// otherwise. The bytes are not checked against the member's CRC-32: read the
// member through ZipArchive for that.
std::optional<std::string_view> storedMemberData(std::string_view archive, std::size_t index);

}  // namespace morra::util

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morra::util {

// Reads length bytes at offset of an archive; none when they are not all there.
using ArchiveFetch = std::function<std::optional<std::string>(std::uint64_t offset, std::uint64_t length)>;

// Some zip writers set the UTF-8 flag on every name beyond printable ASCII,
// control bytes included, and libzip refuses such an archive whole. Returns
// the offsets of the bytes that hold that flag (bit 0x08 of the byte), in the
// central directory and in the local headers, for every flagged name that is
// not printable UTF-8; clearing them makes libzip read those names as raw
// bytes, which is how members are known anyway. Sorted; empty when nothing
// needs clearing or the layout cannot be read.
std::vector<std::uint64_t> misflaggedNameFlagBytes(const ArchiveFetch& fetch, std::uint64_t archiveSize);

// One member as the central directory records it, zip64 values applied.
struct CentralEntry {
  std::uint64_t nameOffset = 0;  // of the stored name in CentralDirectoryTable::bytes
  std::uint16_t nameLength = 0;
  std::uint64_t localOffset = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint32_t crc = 0;
  std::uint32_t externalAttributes = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint8_t creator = 0;  // the "version made by" host byte
};

struct CentralDirectoryTable {
  std::uint64_t offset = 0;  // where the central directory starts
  std::string bytes;         // the central directory itself
  std::vector<CentralEntry> entries;

  std::string_view nameOf(const CentralEntry& e) const {
    return std::string_view(bytes).substr(e.nameOffset, e.nameLength);
  }
};

// Reads the whole central directory once: every entry the end record
// announces, in order. None when the records cannot be read as laid out.
std::optional<CentralDirectoryTable> readCentralDirectory(const ArchiveFetch& fetch, std::uint64_t archiveSize);

// Clears the flag bit at every offset of flagBytes that falls in
// [offset, offset + size) of buffer.
void clearNameFlags(char* buffer, std::uint64_t offset, std::size_t size, const std::vector<std::uint64_t>& flagBytes);

}  // namespace morra::util
