#include "zip/layout.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "util/quote.hpp"
#include "zip/inflate.hpp"
#include "zip/names.hpp"
#include "zip/records.hpp"

namespace morra::util {
namespace {

using namespace records;

// The bytes zip readers search for end records: the longest comment, the
// end record and the zip64 locator.
constexpr std::uint64_t kEndSearchWindow = kMaxCommentSize + kEndSize + kZip64LocatorSize;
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
  const ByteReader r{bytes};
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

// The names readers act on besides the header name, and the file types
// they take from attributes (APPNOTE.TXT 4.6, Info-ZIP's extrafld.txt,
// libarchive): see records.hpp for the fields.
std::string markedAs(std::string_view name, std::uint32_t unixType) {
  return "zip: member " + displaySafe(name) + " is marked as " +
         (unixType == kUnixLink ? "a symbolic link" : "a special file");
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
  const std::uint32_t unixType = (attributes >> 16) & kUnixTypeMask;
  if (unixType != 0 && unixType != kUnixFile && unixType != kUnixFolder) return markedAs(name, unixType);
  const bool folder = unixType == kUnixFolder || (dosBitCounts && (attributes & kDosFolderBit) != 0);
  if (folder && !isFolderName(name)) return folderWithoutSlash(name);
  if (!folder && name.ends_with('\\')) return backslashNotFolder(name);
  return std::nullopt;
}

// The fault of a member's extra field, local or central: a name other than
// its own, or attributes of another kind than file or folder.
std::optional<std::string> extraFieldFault(std::string_view extra, std::string_view name) {
  const ByteReader x{extra};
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
      const ByteReader b{body};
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
    const ByteReader w{*window};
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
  auto bytes = reader.get(e.localOffset, kLocalSize);
  auto header = bytes ? readLocalHeader(*bytes) : std::nullopt;
  constexpr std::uint16_t kReadingFlags = kFlagEncrypted | kFlagDescriptor | kFlagStrongEncryption;
  if (!header || header->method != e.method || (header->flags & kReadingFlags) != (e.flags & kReadingFlags) ||
      header->nameLength != name.size()) {
    return kLocalMismatchText;
  }
  if ((header->flags & kFlagUtf8Name) != (e.flags & kFlagUtf8Name)) {
    return "zip: member " + displaySafe(name) + ": its local header and the central directory disagree on the UTF-8 flag";
  }
  auto rest = reader.get(e.localOffset + kLocalSize, std::uint64_t{header->nameLength} + header->extraLength);
  if (!rest || rest->substr(0, header->nameLength) != name) return kLocalMismatchText;
  const std::string_view extra = rest->substr(header->nameLength);
  if (auto fault = extraFieldFault(extra, name)) return fault;
  std::uint64_t compressed = header->compressedSize, uncompressed = header->uncompressedSize;
  if (!applyZip64Extra(extra, {&uncompressed, &compressed})) return kLocalMismatchText;
  const bool descriptor = (e.flags & kFlagDescriptor) != 0;
  auto agrees = [descriptor](std::uint64_t local, std::uint64_t central) {
    return local == central || (descriptor && local == 0);
  };
  if (!agrees(header->crc, e.crc) || !agrees(compressed, e.compressedSize) ||
      !agrees(uncompressed, e.uncompressedSize)) {
    return kLocalMismatchText;
  }
  const std::uint64_t dataOffset = e.localOffset + kLocalSize + header->nameLength + header->extraLength;
  if (dataOffset > next || e.compressedSize > next - dataOffset) return kOverlapText;
  dataStart = dataOffset;
  end = dataOffset + e.compressedSize;
  if (descriptor) {
    auto descriptorBytes = reader.get(end, std::min<std::uint64_t>(24, next - end));
    auto length = descriptorBytes ? descriptorLength(*descriptorBytes, e) : std::nullopt;
    if (!length) return std::string("zip: data descriptor does not match the central directory");
    end += *length;
  }
  return std::nullopt;
}

// The fault of the end record and what stands before it. Collects the other
// end-record signatures where readers look for one that lie before the
// central directory: in a member's data they are only bytes (a stored zip
// has one), after the last member's data they are a second archive's end.
std::optional<std::string> endRecordFault(const ArchiveFetch& fetch, std::uint64_t archiveSize,
                                          const CentralDirectory& directory, std::vector<std::uint64_t>& otherEnds) {
  const std::uint64_t recordEnd = directory.endRecord + kEndSize + directory.commentLength;
  if (recordEnd > archiveSize) return std::string("zip: archive comment runs past the end of the file");
  if (recordEnd < archiveSize) {
    const std::uint64_t extra = archiveSize - recordEnd;
    return "zip: " + std::to_string(extra) + (extra == 1 ? " byte" : " bytes") +
           " after the end-of-central-directory record";
  }
  const std::uint64_t windowStart = archiveSize - std::min(archiveSize, kEndSearchWindow);
  auto window = fetch(windowStart, archiveSize - windowStart);
  if (!window) return std::string(kNoZipText);
  const ByteReader w{*window};
  for (std::uint64_t at = 0; w.has(at, 4); ++at) {
    if (w.u32(at) != kEndSignature || windowStart + at == directory.endRecord) continue;
    if (windowStart + at >= directory.offset) return std::string("zip: two end-of-central-directory records");
    otherEnds.push_back(windowStart + at);
  }
  std::uint64_t directoryEnd = directory.endRecord;
  if (directory.zip64End) {
    if (directory.endRecord < kZip64LocatorSize || *directory.zip64End > directory.endRecord - kZip64LocatorSize ||
        directory.endRecord - kZip64LocatorSize - *directory.zip64End != directory.zip64EndSize) {
      return std::string("zip: zip64 end record out of place");
    }
    directoryEnd = *directory.zip64End;
  }
  if (directory.offset > directoryEnd || directory.size != directoryEnd - directory.offset) {
    return std::string("zip: data between the central directory and its end record");
  }
  if (directory.consumed != directory.size) {
    return std::string("zip: central directory size does not match its entries");
  }
  return std::nullopt;
}

// The fault of a member that some reader takes for another name or kind
// than its header name and a file or folder: its attributes, its extra
// field in the directory. (The local extra field is read with the header.)
std::optional<std::string> memberKindFault(const CentralDirectory& directory) {
  for (const CentralEntry& e : directory.entries) {
    const std::string_view name = directory.nameOf(e);
    if (auto fault = attributeFault(name, e.externalAttributes, isDosHost(e.creator))) return fault;
    if (auto fault = extraFieldFault(directory.extraOf(e), name)) return fault;
  }
  return std::nullopt;
}

// The fault of the member records, which must tile [0, the central
// directory) in offset order; sets each entry's dataOffset.
std::optional<std::string> tilingFault(const ArchiveFetch& fetch, std::uint64_t archiveSize,
                                       CentralDirectory& directory, const std::vector<std::uint64_t>& otherEnds) {
  std::vector<std::size_t> order(directory.entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&directory](std::size_t a, std::size_t b) {
    return directory.entries[a].localOffset < directory.entries[b].localOffset;
  });
  if (order.empty()) {
    if (directory.offset != 0) return bytesBefore(directory.offset, "the central directory");
    return std::nullopt;
  }
  if (const std::uint64_t first = directory.entries[order.front()].localOffset; first != 0) {
    if (first > directory.offset) return std::string(kOverlapText);
    return bytesBefore(first, "the first member");
  }
  WindowReader reader(fetch, directory.offset);
  // One after the last member's data, before the central directory, is a
  // second archive's end.
  if (!otherEnds.empty()) {
    const CentralEntry& last = directory.entries[order.back()];
    auto bytes = reader.get(last.localOffset, kLocalSize);
    if (auto header = bytes ? readLocalHeader(*bytes) : std::nullopt) {
      const std::uint64_t dataStart = last.localOffset + kLocalSize + header->nameLength + header->extraLength;
      for (std::uint64_t at : otherEnds) {
        if (at > last.localOffset && (at < dataStart || at - dataStart >= last.compressedSize)) {
          return std::string("zip: two end-of-central-directory records");
        }
      }
    }
  }
  for (std::size_t k = 0; k < order.size(); ++k) {
    CentralEntry& e = directory.entries[order[k]];
    const bool last = k + 1 == order.size();
    const std::uint64_t next = last ? directory.offset : directory.entries[order[k + 1]].localOffset;
    if (next <= e.localOffset || e.localOffset >= directory.offset) return std::string(kOverlapText);
    std::uint64_t end = 0, dataStart = 0;
    if (auto fault = localRecordFault(reader, e, directory.nameOf(e), next, end, dataStart)) return fault;
    if (e.method == kMethodStored && (e.flags & kFlagDescriptor) != 0) {
      if (auto at = earlyDescriptor(fetch, archiveSize, dataStart, e.compressedSize)) {
        return "zip: stored member " + displaySafe(directory.nameOf(e)) + " holds a data descriptor after its first " +
               std::to_string(*at) + (*at == 1 ? " byte" : " bytes");
      }
    }
    if (end < next) {
      return "zip: data " + std::string(last ? "after the last member" : "between members") + " at offset " +
             std::to_string(end);
    }
    e.dataOffset = dataStart;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> canonicalLayoutFault(const ArchiveFetch& fetch, std::uint64_t archiveSize,
                                                CentralDirectory& directory) {
  std::vector<std::uint64_t> otherEnds;
  if (auto fault = endRecordFault(fetch, archiveSize, directory, otherEnds)) return fault;
  std::vector<NamedMember> names;
  names.reserve(directory.entries.size());
  for (const CentralEntry& e : directory.entries) {
    names.push_back(NamedMember{directory.nameOf(e), (e.flags & kFlagUtf8Name) != 0});
  }
  if (auto fault = memberNamesFault(names)) return fault;
  if (auto fault = memberKindFault(directory)) return fault;
  return tilingFault(fetch, archiveSize, directory, otherEnds);
}

}  // namespace morra::util
