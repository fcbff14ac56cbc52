#include "zip/directory.hpp"

#include <algorithm>

#include "util/utf8.hpp"
#include "zip/records.hpp"

namespace morra::util {
namespace {

using namespace records;

// The whole central directory must fit this to be read; larger directories
// are no archive this program reads.
constexpr std::uint64_t kMaxDirectoryBytes = 512ull << 20;

struct DirectoryPlace {
  std::uint64_t offset;
  std::uint64_t size;
  std::uint64_t entries;
  std::uint64_t end;  // of the end record
  std::uint16_t commentLength;
  std::optional<std::uint64_t> zip64End;  // of the zip64 end record
  std::uint64_t zip64EndSize = 0;         // its length, signature included
};

// The central directory as the last end record (and its zip64 record)
// places it.
std::optional<DirectoryPlace> locateDirectory(const ArchiveFetch& fetch, std::uint64_t archiveSize) {
  const std::uint64_t tailSize = std::min<std::uint64_t>(archiveSize, kEndSize + kMaxCommentSize + kZip64LocatorSize);
  auto tail = fetch(archiveSize - tailSize, tailSize);
  if (!tail) return std::nullopt;
  const ByteReader t{*tail};
  std::optional<std::uint64_t> end;
  for (std::uint64_t at = tail->size() >= kEndSize ? tail->size() - kEndSize + 1 : 0; at-- > 0;) {
    if (t.u32(at) == kEndSignature) {
      end = at;
      break;
    }
  }
  if (!end) return std::nullopt;
  DirectoryPlace place{t.u32(*end + 16), t.u32(*end + 12), t.u16(*end + 10), archiveSize - tailSize + *end,
                       t.u16(*end + 20), std::nullopt, 0};
  if (*end >= kZip64LocatorSize && t.u32(*end - kZip64LocatorSize) == kZip64LocatorSignature) {
    const std::uint64_t zip64At = t.u64(*end - kZip64LocatorSize + 8);
    auto zip64End = fetch(zip64At, kZip64EndSize);
    if (!zip64End) return std::nullopt;
    const ByteReader z{*zip64End};
    if (z.u32(0) != kZip64EndSignature) return std::nullopt;
    place.entries = z.u64(32);
    place.size = z.u64(40);
    place.offset = z.u64(48);
    place.zip64End = zip64At;
    const std::uint64_t recordSize = z.u64(4);
    place.zip64EndSize = recordSize > archiveSize ? archiveSize : recordSize + 12;
  }
  return place;
}

// libzip takes a flagged name as UTF-8 only when it holds no control byte
// other than tab, CR and LF, and its sequences are well formed.
bool acceptedAsUtf8(std::string_view name) {
  for (std::size_t pos = 0; pos < name.size();) {
    DecodedRune r = decodeRune(name, pos);
    if (!r.valid || (r.rune < 0x20 && r.rune != '\t' && r.rune != '\n' && r.rune != '\r')) return false;
    pos += r.size;
  }
  return true;
}

}  // namespace

std::optional<CentralDirectory> readCentralDirectory(const ArchiveFetch& fetch, std::uint64_t archiveSize) {
  auto place = locateDirectory(fetch, archiveSize);
  if (!place || place->size > kMaxDirectoryBytes || place->offset > archiveSize) return std::nullopt;
  // Every entry takes at least its fixed part: a count beyond that is a lie.
  if (place->entries > place->size / kCentralSize) return std::nullopt;
  auto bytes = fetch(place->offset, place->size);
  if (!bytes) return std::nullopt;
  const ByteReader cd{*bytes};
  CentralDirectory directory;
  directory.offset = place->offset;
  directory.size = place->size;
  directory.endRecord = place->end;
  directory.commentLength = place->commentLength;
  directory.zip64End = place->zip64End;
  directory.zip64EndSize = place->zip64EndSize;
  directory.entries.reserve(static_cast<std::size_t>(place->entries));
  std::uint64_t at = 0;
  for (std::uint64_t i = 0; i < place->entries; ++i) {
    if (!cd.has(at, kCentralSize) || cd.u32(at) != kCentralSignature) return std::nullopt;
    const std::uint16_t nameLength = cd.u16(at + 28), extraLength = cd.u16(at + 30), commentLength = cd.u16(at + 32);
    if (!cd.has(at + kCentralSize, std::uint64_t{nameLength} + extraLength + commentLength)) return std::nullopt;
    CentralEntry e;
    e.creator = static_cast<std::uint8_t>(cd.u16(at + 4) >> 8);
    e.flags = cd.u16(at + 8);
    e.method = cd.u16(at + 10);
    e.crc = cd.u32(at + 16);
    e.compressedSize = cd.u32(at + 20);
    e.uncompressedSize = cd.u32(at + 24);
    e.externalAttributes = cd.u32(at + 38);
    e.localOffset = cd.u32(at + 42);
    e.nameOffset = at + kCentralSize;
    e.nameLength = nameLength;
    e.extraLength = extraLength;
    const std::string_view extra = std::string_view(*bytes).substr(e.nameOffset + nameLength, extraLength);
    if (!applyZip64Extra(extra, {&e.uncompressedSize, &e.compressedSize, &e.localOffset})) return std::nullopt;
    directory.entries.push_back(e);
    at = e.nameOffset + nameLength + extraLength + commentLength;
  }
  directory.consumed = at;
  directory.bytes = std::move(*bytes);
  return directory;
}

std::vector<std::uint64_t> misflaggedNameFlagBytes(const CentralDirectory& directory) {
  std::vector<std::uint64_t> offsets;
  for (const CentralEntry& e : directory.entries) {
    if ((e.flags & kFlagUtf8Name) == 0 || acceptedAsUtf8(directory.nameOf(e))) continue;
    // The high byte of the flags: at 9 of the central header, at 7 of the
    // local one.
    offsets.push_back(directory.offset + (e.nameOffset - kCentralSize) + 9);
    offsets.push_back(e.localOffset + 7);
  }
  std::sort(offsets.begin(), offsets.end());
  return offsets;
}

void clearNameFlags(char* buffer, std::uint64_t offset, std::size_t size, const std::vector<std::uint64_t>& flagBytes) {
  for (auto it = std::lower_bound(flagBytes.begin(), flagBytes.end(), offset);
       it != flagBytes.end() && *it < offset + size; ++it) {
    buffer[*it - offset] = static_cast<char>(buffer[*it - offset] & ~0x08);
  }
}

}  // namespace morra::util
