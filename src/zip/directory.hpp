#pragma once
// The end record and the central directory of a zip, read once at opening
// and handed to every check and reader after.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morra::util {

// The reader's error for bytes that hold no zip at all (no end record), as
// against a zip it refuses.
inline constexpr std::string_view kNoZipText = "zip: not a valid zip file";

// Reads length bytes at offset of an archive; none when they are not all there.
using ArchiveFetch = std::function<std::optional<std::string>(std::uint64_t offset, std::uint64_t length)>;

// One member as the central directory records it, zip64 values applied.
struct CentralEntry {
  std::uint64_t nameOffset = 0;  // of the stored name in CentralDirectory::bytes
  std::uint16_t nameLength = 0;
  std::uint16_t extraLength = 0;  // of the extra field, which follows the name
  std::uint64_t localOffset = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint32_t crc = 0;
  std::uint32_t externalAttributes = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint8_t creator = 0;  // the "version made by" host byte
  // Where the member's data starts, once the layout check has read its
  // local header (canonicalLayoutFault).
  std::uint64_t dataOffset = 0;
};

struct CentralDirectory {
  std::uint64_t offset = 0;    // where the central directory starts
  std::uint64_t size = 0;      // its length as the end record states it
  std::uint64_t consumed = 0;  // the bytes its entries take
  std::uint64_t endRecord = 0;  // where the (last) end record starts
  std::uint16_t commentLength = 0;
  std::optional<std::uint64_t> zip64End;  // where the zip64 end record starts, if there is one
  std::uint64_t zip64EndSize = 0;
  std::string bytes;  // the central directory itself
  std::vector<CentralEntry> entries;

  std::string_view nameOf(const CentralEntry& e) const {
    return std::string_view(bytes).substr(e.nameOffset, e.nameLength);
  }
  std::string_view extraOf(const CentralEntry& e) const {
    return std::string_view(bytes).substr(e.nameOffset + e.nameLength, e.extraLength);
  }
};

// Reads the whole central directory once: every entry the end record
// announces, in order. None when the records cannot be read as laid out.
std::optional<CentralDirectory> readCentralDirectory(const ArchiveFetch& fetch, std::uint64_t archiveSize);

// Some zip writers set the UTF-8 flag on names that hold control bytes, and
// libzip refuses such an archive whole. Returns the offsets of the bytes
// that hold that flag (bit 0x08 of the byte), in the central directory and
// in the local headers (whose flag agrees with it), for every flagged name
// that libzip does not take as UTF-8; clearing them makes libzip read those
// names as raw bytes, which is how members are known anyway. Sorted.
std::vector<std::uint64_t> misflaggedNameFlagBytes(const CentralDirectory& directory);

// Clears the flag bit at every offset of flagBytes that falls in
// [offset, offset + size) of buffer.
void clearNameFlags(char* buffer, std::uint64_t offset, std::size_t size, const std::vector<std::uint64_t>& flagBytes);

}  // namespace morra::util
