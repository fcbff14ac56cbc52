#pragma once
// The zip layout read byte by byte, beside libzip: the central directory,
// the one layout every zip reader reads alike, and names that libzip would
// refuse for their UTF-8 flag.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
  std::uint16_t extraLength = 0;  // of the extra field, which follows the name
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
  std::uint64_t size = 0;    // its length as the end record states it
  std::uint64_t consumed = 0;  // the bytes its entries take
  std::uint64_t endRecord = 0;  // where the (last) end record starts
  std::uint16_t commentLength = 0;
  std::optional<std::uint64_t> zip64End;  // where the zip64 end record starts, if there is one
  std::uint64_t zip64EndSize = 0;
  std::string bytes;         // the central directory itself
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
std::optional<CentralDirectoryTable> readCentralDirectory(const ArchiveFetch& fetch, std::uint64_t archiveSize);

// The first way in which the archive differs from the one layout that every
// zip reader reads alike, as a message; none when it has that layout:
// - one end record, whose comment runs exactly to the end of the file and
//   holds no second end-record signature; the zip64 end record and locator,
//   when there are, right before it; the central directory right before
//   those, filled exactly by its entries;
// - member records (local header, name, extra field, data, and the data
//   descriptor when one is flagged) that tile the bytes from offset 0 to the
//   central directory, without gap or overlap;
// - every local header agreeing with its directory entry on name, method,
//   the encryption and data-descriptor flags, CRC-32 and sizes (a flagged
//   data descriptor must agree instead, and the header then holds zeros or
//   the same values);
// - no NUL byte in a name, and no two members of the same name;
// - every member a regular file or a folder to every reader, known by its
//   header name alone: no Unicode Path extra field (local or central) that
//   names it otherwise, no file type but file or folder in the external
//   attributes or an "xl" extra field, and a name ending in "/" wherever
//   they mark a folder (seekable readers take that mark, streaming ones
//   never see it);
// - no stored member with a data descriptor whose data holds a descriptor
//   that fits the bytes before it (signature and their CRC-32): a streaming
//   reader, which searches stored data for the descriptor, would end the
//   member there.
std::optional<std::string> canonicalLayoutFault(const ArchiveFetch& fetch, std::uint64_t archiveSize,
                                                const CentralDirectoryTable& table);

// Clears the flag bit at every offset of flagBytes that falls in
// [offset, offset + size) of buffer.
void clearNameFlags(char* buffer, std::uint64_t offset, std::size_t size, const std::vector<std::uint64_t>& flagBytes);

}  // namespace morra::util
