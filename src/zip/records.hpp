#pragma once
// The records of a zip archive as PKWARE's APPNOTE.TXT lays them out, and
// the values in them that readers act on. Every reader of the records in
// this folder takes its numbers and its byte reader from here.
//
//   [local header, name, extra field, data, data descriptor?] ...
//   central directory: [central header, name, extra field, comment] ...
//   [zip64 end record, zip64 locator]
//   end record, comment
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace morra::util::records {

inline constexpr std::uint32_t kLocalSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralSignature = 0x02014b50;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr std::uint32_t kDescriptorSignature = 0x08074b50;

// The fixed parts, signatures included.
inline constexpr std::size_t kLocalSize = 30;
inline constexpr std::size_t kCentralSize = 46;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::size_t kZip64EndSize = 56;
inline constexpr std::size_t kMaxCommentSize = 0xFFFF;

// General purpose flags.
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagDescriptor = 0x0008;
inline constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
inline constexpr std::uint16_t kFlagUtf8Name = 0x0800;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;

// The host byte of "version made by".
inline constexpr std::uint8_t kHostFat = 0, kHostUnix = 3, kHostNtfs = 11, kHostVfat = 14, kHostMacOsx = 19;
// Hosts whose writers mean the low byte of the external attributes as DOS
// attributes.
inline bool isDosHost(std::uint8_t host) { return host == kHostFat || host == kHostNtfs || host == kHostVfat; }

// Extra field ids: zip64 sizes and offset; Info-ZIP's Unicode Path (version,
// CRC-32 of the header name, the UTF-8 name); the "xl" field (a bitmap, then
// the version made by, the internal and the external attributes as the
// bitmap has them).
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
inline constexpr std::uint16_t kUnicodePathId = 0x7075;
inline constexpr std::uint16_t kXlId = 0x6c78;

// External attributes: the Unix file type in the upper half, the DOS folder
// bit in the lowest byte.
inline constexpr std::uint32_t kUnixTypeMask = 0xF000, kUnixFile = 0x8000, kUnixFolder = 0x4000, kUnixLink = 0xA000;
inline constexpr std::uint32_t kDosFolderBit = 0x10;

// A field of 32 bits that is all ones: its value is in the zip64 extra field.
inline constexpr std::uint32_t kInZip64 = 0xFFFFFFFFu;

// A bounds-checked little-endian reader over the bytes of records: has()
// before every read.
struct ByteReader {
  std::string_view data;

  bool has(std::uint64_t offset, std::uint64_t length) const {
    return offset <= data.size() && length <= data.size() - offset;
  }
  std::uint16_t u16(std::uint64_t at) const {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]) |
                                      static_cast<unsigned char>(data[at + 1]) << 8);
  }
  std::uint32_t u32(std::uint64_t at) const {
    return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
  }
  std::uint64_t u64(std::uint64_t at) const {
    return static_cast<std::uint64_t>(u32(at)) | static_cast<std::uint64_t>(u32(at + 4)) << 32;
  }
};

// Replaces, in the order given, each field that is all ones by the next
// 64-bit value of the first zip64 extra field of extra. False when that
// field holds too few values; true when there is none (the fields stay).
bool applyZip64Extra(std::string_view extra, std::initializer_list<std::uint64_t*> fields);

// The fixed part of a local header.
struct LocalHeader {
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint16_t nameLength = 0;
  std::uint16_t extraLength = 0;
};

// The local header at the start of bytes; none when they are too few or do
// not start with its signature.
std::optional<LocalHeader> readLocalHeader(std::string_view bytes);

}  // namespace morra::util::records
