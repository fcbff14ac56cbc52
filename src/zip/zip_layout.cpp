#include "zip/zip_layout.hpp"

#include <algorithm>
#include <cstdint>

#include "util/quote.hpp"
#include "util/utf8.hpp"
#include "zip/inflate.hpp"
#include "zip/zip.hpp"
#include "zip/zip_names.hpp"

namespace morra::util {
namespace {

// Zip layout (APPNOTE.TXT): local headers with data, then the central
// directory, then [zip64 end record, zip64 locator], then the end record.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

// A bounds-checked little-endian reader over the archive.
struct Reader {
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

}  // namespace
}  // namespace morra::util

namespace morra::util {
namespace {

// The whole central directory must fit this to be scanned; larger
// directories are left to libzip as they are.
constexpr std::uint64_t kMaxScannedDirectory = 512ull << 20;
constexpr std::uint16_t kUtf8NameFlag = 0x0800;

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

struct DirectoryPlace {
  std::uint64_t offset;
  std::uint64_t size;
  std::uint64_t entries;
  std::uint64_t end;                        // of the end record
  std::uint16_t commentLength;
  std::optional<std::uint64_t> zip64End;    // of the zip64 end record
  std::uint64_t zip64EndSize = 0;           // its length, signature included
};

// The central directory as the last end record (and its zip64 record)
// places it.
std::optional<DirectoryPlace> locateDirectory(const ArchiveFetch& fetch, std::uint64_t archiveSize) {
  std::uint64_t tailSize = std::min<std::uint64_t>(archiveSize, kEndSize + kMaxCommentSize + 20);
  auto tail = fetch(archiveSize - tailSize, tailSize);
  if (!tail) return std::nullopt;
  Reader t{*tail};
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
  if (*end >= 20 && t.u32(*end - 20) == kZip64LocatorSignature) {
    const std::uint64_t zip64At = t.u64(*end - 20 + 8);
    auto zip64End = fetch(zip64At, 56);
    if (!zip64End || Reader{*zip64End}.u32(0) != kZip64EndSignature) return std::nullopt;
    place.entries = Reader{*zip64End}.u64(32);
    place.size = Reader{*zip64End}.u64(40);
    place.offset = Reader{*zip64End}.u64(48);
    place.zip64End = zip64At;
    const std::uint64_t recordSize = Reader{*zip64End}.u64(4);
    place.zip64EndSize = recordSize > archiveSize ? archiveSize : recordSize + 12;
  }
  return place;
}

}  // namespace

std::optional<CentralDirectoryTable> readCentralDirectory(const ArchiveFetch& fetch, std::uint64_t archiveSize) {
  auto place = locateDirectory(fetch, archiveSize);
  if (!place || place->size > kMaxScannedDirectory || place->offset > archiveSize) return std::nullopt;
  // Every entry takes at least its fixed part: a count beyond that is a lie.
  if (place->entries > place->size / kCentralSize) return std::nullopt;
  auto directory = fetch(place->offset, place->size);
  if (!directory) return std::nullopt;
  Reader cd{*directory};
  CentralDirectoryTable table;
  table.offset = place->offset;
  table.size = place->size;
  table.endRecord = place->end;
  table.commentLength = place->commentLength;
  table.zip64End = place->zip64End;
  table.zip64EndSize = place->zip64EndSize;
  table.entries.reserve(static_cast<std::size_t>(place->entries));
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
    // Zip64 values replace the 32-bit fields that are all ones, in this order.
    const std::uint64_t extra = at + kCentralSize + nameLength, extraEnd = extra + extraLength;
    for (std::uint64_t p = extra; p + 4 <= extraEnd;) {
      const std::uint16_t id = cd.u16(p), size = cd.u16(p + 2);
      if (p + 4 + size > extraEnd) break;
      if (id == kZip64ExtraId) {
        std::uint64_t q = p + 4;
        const std::uint64_t end = p + 4 + size;
        for (std::uint64_t* field : {&e.uncompressedSize, &e.compressedSize, &e.localOffset}) {
          if (*field != 0xFFFFFFFFu) continue;
          if (q + 8 > end) return std::nullopt;
          *field = cd.u64(q);
          q += 8;
        }
        break;
      }
      p += 4 + size;
    }
    table.entries.push_back(e);
    at = extraEnd + commentLength;
  }
  table.consumed = at;
  table.bytes = std::move(*directory);
  return table;
}

std::vector<std::uint64_t> misflaggedNameFlagBytes(const ArchiveFetch& fetch, std::uint64_t archiveSize) {
  std::vector<std::uint64_t> offsets;
  auto place = locateDirectory(fetch, archiveSize);
  if (!place) return offsets;
  const std::uint64_t cdSize = place->size, cdOffset = place->offset;
  if (cdSize > kMaxScannedDirectory) return offsets;
  auto directory = fetch(cdOffset, cdSize);
  if (!directory) return offsets;
  Reader cd{*directory};
  for (std::uint64_t at = 0; cd.has(at, kCentralSize) && cd.u32(at) == kCentralSignature;) {
    const std::uint16_t nameLength = cd.u16(at + 28);
    const std::uint64_t next = at + kCentralSize + nameLength + cd.u16(at + 30) + cd.u16(at + 32);
    if (!cd.has(at + kCentralSize, nameLength)) break;
    if ((cd.u16(at + 8) & kUtf8NameFlag) != 0 && !acceptedAsUtf8(directory->substr(at + kCentralSize, nameLength))) {
      offsets.push_back(cdOffset + at + 9);
      std::uint64_t local = cd.u32(at + 42);  // a zip64 offset is left alone: such archives are rare here
      if (auto header = fetch(local, kLocalSize);
          header && Reader{*header}.u32(0) == kLocalSignature && (Reader{*header}.u16(6) & kUtf8NameFlag) != 0) {
        offsets.push_back(local + 7);
      }
    }
    at = next;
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

namespace morra::util {
namespace {

constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::uint8_t kCreatorFat = 0, kCreatorNtfs = 11, kCreatorVfat = 14;
constexpr std::uint16_t kFlagEncrypted = 0x0001, kFlagDescriptor = 0x0008, kFlagStrongEncryption = 0x0040;
// The bytes zip readers search for end records: the longest comment, the
// end record and the zip64 locator.
constexpr std::uint64_t kLibzipEndWindow = kMaxCommentSize + kEndSize + 20;
// Local headers are read through a window of this size, since members lie
// in offset order and most are small.
constexpr std::uint64_t kLocalWindow = 64 << 10;

// Reads spans of the archive through one window of the file at a time.
class WindowReader {
 public:
  WindowReader(const ArchiveFetch& fetch, std::uint64_t limit) : fetch_(fetch), limit_(limit) {}

  // The bytes [offset, offset + length), or none when they are not all
  // below the limit.
  std::optional<std::string_view> get(std::uint64_t offset, std::uint64_t length) {
    if (offset > limit_ || length > limit_ - offset) return std::nullopt;
    if (offset < start_ || offset + length > start_ + window_.size()) {
      const std::uint64_t size = std::min(std::max(length, kLocalWindow), limit_ - offset);
      auto bytes = fetch_(offset, size);
      if (!bytes) return std::nullopt;
      window_ = std::move(*bytes);
      start_ = offset;
    }
    return std::string_view(window_).substr(static_cast<std::size_t>(offset - start_), static_cast<std::size_t>(length));
  }

 private:
  const ArchiveFetch& fetch_;
  std::uint64_t limit_;
  std::string window_;
  std::uint64_t start_ = 0;
};

std::string bytesBefore(std::uint64_t count, const char* what) {
  return "zip: " + std::to_string(count) + (count == 1 ? " byte before " : " bytes before ") + what;
}

// The length of the data descriptor at the start of bytes that agrees with
// the entry, trying the longer forms first; none when no form agrees.
std::optional<std::uint64_t> descriptorLength(std::string_view bytes, const CentralEntry& e) {
  const Reader r{bytes};
  for (const bool signature : {true, false}) {
    const std::uint64_t at = signature ? 4 : 0;
    if (signature && (!r.has(0, 4) || r.u32(0) != kDescriptorSignature)) continue;
    if (r.has(at, 20) && r.u32(at) == e.crc && r.u64(at + 4) == e.compressedSize &&
        r.u64(at + 12) == e.uncompressedSize) {
      return at + 20;
    }
    if (r.has(at, 12) && r.u32(at) == e.crc && r.u32(at + 4) == e.compressedSize &&
        r.u32(at + 8) == e.uncompressedSize) {
      return at + 12;
    }
  }
  return std::nullopt;
}

// Extra fields that other readers act on (APPNOTE.TXT 4.6, Info-ZIP's
// extrafld.txt, libarchive): the Info-ZIP Unicode Path field (version,
// CRC-32 of the header name, the UTF-8 name), which readers take for the
// member's name, and the "xl" field (a bitmap, then the version made by,
// the internal and the external attributes as the bitmap has them), whose
// attributes readers take for the member's file type and mode.
constexpr std::uint16_t kUnicodePathId = 0x7075, kXlId = 0x6c78;
constexpr std::uint32_t kTypeMask = 0xF000, kTypeFile = 0x8000, kTypeFolder = 0x4000, kTypeLink = 0xA000;
constexpr std::uint32_t kDosFolder = 0x10;

std::string markedAs(std::string_view name, std::uint32_t unixType) {
  return "zip: member " + displaySafe(name) + " is marked as " +
         (unixType == kTypeLink ? "a symbolic link" : "a special file");
}

std::string folderWithoutSlash(std::string_view name) {
  return "zip: member " + displaySafe(name) + " is marked as a folder but its name does not end in \"/\"";
}

std::string backslashNotFolder(std::string_view name) {
  return "zip: member " + displaySafe(name) + " ends in \"\\\" but is not marked as a folder";
}

// The fault of external attributes as readers take them: the Unix file type
// in the upper half (Info-ZIP's unzip reads it from DOS hosts too), and the
// DOS folder bit from DOS hosts, or from any host when dosBitCounts. A name
// ending in "/" is a folder to every reader; one ending in "\\" is a folder
// here, as Windows writers mean it, but a file to readers that take "\\" as
// part of a name, unless the attributes say folder.
std::optional<std::string> attributeFault(std::string_view name, std::uint32_t attributes, bool dosBitCounts) {
  const std::uint32_t unixType = (attributes >> 16) & kTypeMask;
  if (unixType != 0 && unixType != kTypeFile && unixType != kTypeFolder) return markedAs(name, unixType);
  const bool folder = unixType == kTypeFolder || (dosBitCounts && (attributes & kDosFolder) != 0);
  if (folder && !name.ends_with('/') && !name.ends_with('\\')) return folderWithoutSlash(name);
  if (!folder && name.ends_with('\\')) return backslashNotFolder(name);
  return std::nullopt;
}

// The fault of a member's extra field, local or central: a name other than
// its own, or attributes of another kind than file or folder.
std::optional<std::string> extraFieldFault(std::string_view extra, std::string_view name) {
  const Reader x{extra};
  for (std::uint64_t p = 0; x.has(p, 4);) {
    const std::uint16_t id = x.u16(p), size = x.u16(p + 2);
    if (!x.has(p + 4, size)) break;
    const std::string_view body = extra.substr(p + 4, size);
    // A stale CRC-32 makes careful readers pass the field over, but not
    // every reader checks it: any other name is refused.
    if (id == kUnicodePathId && body.size() >= 5 && body.substr(5) != name) {
      return "zip: an extra field renames member " + displaySafe(name) + " to " + displaySafe(body.substr(5));
    }
    if (id == kXlId && !body.empty()) {
      const Reader b{body};
      const std::uint8_t bitmap = static_cast<std::uint8_t>(body[0]);
      std::uint64_t q = 1;
      for (std::uint8_t last = bitmap; (last & 0x80) != 0 && q < body.size(); ++q) {
        last = static_cast<std::uint8_t>(body[q]);
      }
      if ((bitmap & 0x01) != 0) q += 2;  // version made by
      if ((bitmap & 0x02) != 0) q += 2;  // internal attributes
      // Whatever host the field names, its DOS folder bit is taken to mark
      // a folder: some reader may read it so.
      if ((bitmap & 0x04) != 0 && b.has(q, 4)) {
        if (auto fault = attributeFault(name, b.u32(q), true)) return fault;
      }
    }
    p += 4 + size;
  }
  return std::nullopt;
}

// The bytes a stored member's data is searched in at a time.
constexpr std::uint64_t kScanChunk = 1 << 20;
// The signature and CRC-32 of a data descriptor: what a streaming reader
// reads ahead to end a member.
constexpr std::uint64_t kDescriptorHead = 8;

// Where, in the data of a stored member that lies at start and takes size
// bytes, a data descriptor stands that fits the bytes before it: its
// signature and their CRC-32. Its sizes are not asked: libarchive ends the
// member on the CRC-32 alone (and only then complains of sizes), and a
// descriptor's sizes may be 32- or 64-bit. A descriptor may run on past the
// data, as a streaming reader reads ahead. One pass over the data for the
// signature, the CRC-32 carried forward from hit to hit, so the cost stays
// linear in the data. None when there is no such descriptor or the bytes
// cannot be read.
std::optional<std::uint64_t> earlyDescriptor(const ArchiveFetch& fetch, std::uint64_t archiveSize, std::uint64_t start,
                                             std::uint64_t size) {
  constexpr std::string_view kSignature("PK\x07\x08", 4);
  std::uint32_t crc = 0;
  std::uint64_t crcEnd = 0;  // crc is of data [0, crcEnd)
  for (std::uint64_t chunk = 0; chunk < size; chunk += kScanChunk) {
    const std::uint64_t searched = std::min(kScanChunk, size - chunk);
    const std::uint64_t length = std::min(searched + kDescriptorHead - 1, archiveSize - start - chunk);
    auto window = fetch(start + chunk, length);
    if (!window) return std::nullopt;
    const Reader w{*window};
    for (std::size_t q = window->find(kSignature); q != std::string::npos && q < searched;
         q = window->find(kSignature, q + 1)) {
      if (!w.has(q, 8)) continue;
      // The chunks since the last hit, read again, then this one's bytes
      // up to the hit.
      while (crcEnd < chunk) {
        auto bytes = fetch(start + crcEnd, std::min(kScanChunk, chunk - crcEnd));
        if (!bytes) return std::nullopt;
        crc = crc32Update(crc, *bytes);
        crcEnd += bytes->size();
      }
      const std::uint64_t at = chunk + q;
      crc = crc32Update(crc, std::string_view(*window).substr(crcEnd - chunk, at - crcEnd));
      crcEnd = at;
      if (w.u32(q + 4) == crc) return at;
    }
  }
  return std::nullopt;
}

// The fault of one member record at offset; next is where the following
// record must start. Sets end to where this record ends, and dataStart to
// where its data starts.
std::optional<std::string> localRecordFault(WindowReader& reader, const CentralEntry& e, std::string_view name,
                                            std::uint64_t next, std::uint64_t& end, std::uint64_t& dataStart) {
  const std::string mismatch = "zip: local file header does not match the central directory";
  auto header = reader.get(e.localOffset, kLocalSize);
  if (!header) return mismatch;
  const Reader h{*header};
  const std::uint16_t flags = h.u16(6), method = h.u16(8), nameLength = h.u16(26), extraLength = h.u16(28);
  constexpr std::uint16_t kReadingFlags = kFlagEncrypted | kFlagDescriptor | kFlagStrongEncryption;
  if (h.u32(0) != kLocalSignature || method != e.method || (flags & kReadingFlags) != (e.flags & kReadingFlags) ||
      nameLength != name.size()) {
    return mismatch;
  }
  if ((flags & kUtf8NameFlag) != (e.flags & kUtf8NameFlag)) {
    return "zip: member " + displaySafe(name) + ": its local header and the central directory disagree on the UTF-8 flag";
  }
  std::uint32_t crc = h.u32(14);
  std::uint64_t compressed = h.u32(18), uncompressed = h.u32(22);
  auto rest = reader.get(e.localOffset + kLocalSize, std::uint64_t{nameLength} + extraLength);
  if (!rest || rest->substr(0, nameLength) != name) return mismatch;
  if (auto fault = extraFieldFault(rest->substr(nameLength), name)) return fault;
  // Zip64: the sizes that are all ones follow in the extra field.
  const Reader x{rest->substr(nameLength)};
  for (std::uint64_t p = 0; x.has(p, 4);) {
    const std::uint16_t id = x.u16(p), size = x.u16(p + 2);
    if (!x.has(p + 4, size)) break;
    if (id == kZip64ExtraId) {
      std::uint64_t q = p + 4;
      for (std::uint64_t* field : {&uncompressed, &compressed}) {
        if (*field != 0xFFFFFFFFu) continue;
        if (q + 8 > p + 4 + size) return mismatch;
        *field = x.u64(q);
        q += 8;
      }
      break;
    }
    p += 4 + size;
  }
  const bool descriptor = (e.flags & kFlagDescriptor) != 0;
  auto agrees = [descriptor](std::uint64_t local, std::uint64_t central) {
    return local == central || (descriptor && local == 0);
  };
  if (!agrees(crc, e.crc) || !agrees(compressed, e.compressedSize) || !agrees(uncompressed, e.uncompressedSize)) {
    return mismatch;
  }
  const std::uint64_t dataOffset = e.localOffset + kLocalSize + nameLength + extraLength;
  if (dataOffset > next || e.compressedSize > next - dataOffset) return "zip: member data overlaps the next member";
  dataStart = dataOffset;
  end = dataOffset + e.compressedSize;
  if (descriptor) {
    auto bytes = reader.get(end, std::min<std::uint64_t>(24, next - end));
    auto length = bytes ? descriptorLength(*bytes, e) : std::nullopt;
    if (!length) return "zip: data descriptor does not match the central directory";
    end += *length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> canonicalLayoutFault(const ArchiveFetch& fetch, std::uint64_t archiveSize,
                                                const CentralDirectoryTable& table) {
  // The end record and what stands before it.
  const std::uint64_t recordEnd = table.endRecord + kEndSize + table.commentLength;
  if (recordEnd > archiveSize) return std::string("zip: archive comment runs past the end of the file");
  if (recordEnd < archiveSize) {
    const std::uint64_t extra = archiveSize - recordEnd;
    return "zip: " + std::to_string(extra) + (extra == 1 ? " byte" : " bytes") +
           " after the end-of-central-directory record";
  }
  // Other end-record signatures where readers look for one; in a member's
  // data they are only bytes (a stored zip has one).
  std::vector<std::uint64_t> otherEnds;
  const std::uint64_t windowStart = archiveSize - std::min(archiveSize, kLibzipEndWindow);
  if (auto window = fetch(windowStart, archiveSize - windowStart)) {
    const Reader w{*window};
    for (std::uint64_t at = 0; w.has(at, 4); ++at) {
      if (w.u32(at) != kEndSignature || windowStart + at == table.endRecord) continue;
      if (windowStart + at >= table.offset) return std::string("zip: two end-of-central-directory records");
      otherEnds.push_back(windowStart + at);
    }
  } else {
    return std::string(kNoZipText);
  }
  std::uint64_t directoryEnd = table.endRecord;
  if (table.zip64End) {
    if (table.endRecord < 20 || *table.zip64End > table.endRecord - 20 ||
        table.endRecord - 20 - *table.zip64End != table.zip64EndSize) {
      return std::string("zip: zip64 end record out of place");
    }
    directoryEnd = *table.zip64End;
  }
  if (table.offset > directoryEnd || table.size != directoryEnd - table.offset) {
    return std::string("zip: data between the central directory and its end record");
  }
  if (table.consumed != table.size) return std::string("zip: central directory size does not match its entries");

  // Every member a file or folder to every reader, under a name that every
  // extractor writes to a file of its own.
  std::vector<NamedMember> names;
  names.reserve(table.entries.size());
  for (const CentralEntry& e : table.entries) {
    const std::string_view name = table.nameOf(e);
    names.push_back(NamedMember{name, (e.flags & kUtf8NameFlag) != 0});
  }
  if (auto fault = memberNamesFault(names)) return fault;
  for (const CentralEntry& e : table.entries) {
    const std::string_view name = table.nameOf(e);
    const bool dosHost = e.creator == kCreatorFat || e.creator == kCreatorNtfs || e.creator == kCreatorVfat;
    if (auto fault = attributeFault(name, e.externalAttributes, dosHost)) return fault;
    if (auto fault = extraFieldFault(table.extraOf(e), name)) return fault;
  }

  // The member records, in offset order, tile [0, the central directory).
  std::vector<std::size_t> order(table.entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&table](std::size_t a, std::size_t b) {
    return table.entries[a].localOffset < table.entries[b].localOffset;
  });
  if (order.empty()) {
    if (table.offset != 0) return bytesBefore(table.offset, "the central directory");
    return std::nullopt;
  }
  if (const std::uint64_t first = table.entries[order.front()].localOffset; first != 0) {
    if (first > table.offset) return std::string("zip: member data overlaps the next member");
    return bytesBefore(first, "the first member");
  }
  WindowReader reader(fetch, table.offset);
  // One after the last member's data, before the central directory, is a
  // second archive's end.
  if (!otherEnds.empty()) {
    const CentralEntry& last = table.entries[order.back()];
    if (auto header = reader.get(last.localOffset, kLocalSize)) {
      const std::uint64_t dataStart = last.localOffset + kLocalSize + Reader{*header}.u16(26) + Reader{*header}.u16(28);
      for (std::uint64_t at : otherEnds) {
        if (at > last.localOffset && (at < dataStart || at - dataStart >= last.compressedSize)) {
          return std::string("zip: two end-of-central-directory records");
        }
      }
    }
  }
  for (std::size_t k = 0; k < order.size(); ++k) {
    const CentralEntry& e = table.entries[order[k]];
    const bool last = k + 1 == order.size();
    const std::uint64_t next = last ? table.offset : table.entries[order[k + 1]].localOffset;
    if (next <= e.localOffset || e.localOffset >= table.offset) {
      return std::string("zip: member data overlaps the next member");
    }
    std::uint64_t end = 0, dataStart = 0;
    if (auto fault = localRecordFault(reader, e, table.nameOf(e), next, end, dataStart)) return fault;
    if (e.method == 0 && (e.flags & kFlagDescriptor) != 0) {
      if (auto at = earlyDescriptor(fetch, archiveSize, dataStart, e.compressedSize)) {
        return "zip: stored member " + displaySafe(table.nameOf(e)) + " holds a data descriptor after its first " +
               std::to_string(*at) + (*at == 1 ? " byte" : " bytes");
      }
    }
    if (end < next) {
      return "zip: data " + std::string(last ? "after the last member" : "between members") + " at offset " +
             std::to_string(end);
    }
  }
  return std::nullopt;
}

}  // namespace morra::util
