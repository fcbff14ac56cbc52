/*
 * Opens a zip archive from a file, a range of a file or memory, and hands out its members as
 * streams, strings or spans. The opening functions lead to openSource, which reads the central
 * directory, has its layout checked and compares it with libzip before it builds an archive. It
 * fills two parallel lists, the public members and the private places of their data, so that one
 * index finds a member in both. Streaming and reading go through a ZipMemberReader, while
 * storedSpan gives out a location whose bytes are checked once readSpan goes over them. Listing
 * names takes a shorter path that stops after the directory is read.
 */
#include "zip/zip.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/concurrency.hpp"
#include "util/file.hpp"
#include "zip/archive_bytes.hpp"
#include "zip/inflate.hpp"
#include "zip/layout.hpp"
#include "zip/libzip_reader.hpp"
#include "zip/names.hpp"
#include "zip/records.hpp"

namespace morra::util {
namespace {

// Chunk size for streaming members: large enough that per-call overhead
// vanishes next to inflate and SHA-256.
constexpr std::size_t kStreamChunk = 1 << 20;
// The size a member claims is only a hint from the archive: read() reserves
// at most this much up front and grows with the bytes that actually come.
constexpr std::uint64_t kMaxReserveBytes = 64ull << 20;
// Members at least this large are read (and inflated) on a second thread
// while the caller consumes; smaller ones are not worth a thread start.
constexpr std::uint64_t kPipedMemberBytes = 2ull << 20;
// The hand-over between the two: chunks of kStreamChunk, this many.
constexpr std::size_t kPipeChunks = 4;

constexpr const char* kSizeMismatch = "zip: member size does not match the central directory";

// Without an offset the whole file is the archive and length is ignored, which is why callers can
// pass 0 for it.
Result<std::shared_ptr<ArchiveBytes>> openRange(std::shared_ptr<const File> file, std::optional<std::uint64_t> offset,
                                                std::uint64_t length) {
  auto bytes = std::make_shared<ArchiveBytes>();
  const std::uint64_t fileSize = file->size();
  if (!offset) {
    bytes->size = fileSize;
  } else {
    // Subtracting instead of adding keeps a huge offset or length from wrapping around. In a file
    // of 100 bytes, offset 90 with length 20 fails because 20 > 10, and offset 100 with length 0
    // passes.
    if (*offset > fileSize || length > fileSize - *offset) {
      return fail("read " + file->path() + ": range lies beyond the end of the file");
    }
    bytes->base = *offset;
    bytes->size = length;
  }
  bytes->file = std::move(file);
  return bytes;
}

}  // namespace

// Holds what members need after opening. The bytes are shared because each reader that open()
// makes is given them too.
struct ZipArchive::Handle {
  std::shared_ptr<const ArchiveBytes> bytes;
  std::vector<MemberPlace> places;  // one per member, in directory order
};

ZipArchive::ZipArchive(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// The moves and the destructor are defaulted here, not in the header, because unique_ptr needs the
// complete Handle to destroy it.
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::openFile(const std::string& path) {
  auto file = File::open(path);
  if (!file) return Unexpected(file.error());
  return openFile(std::move(*file));
}

Result<ZipArchive> ZipArchive::openFile(std::shared_ptr<const File> file) {
  auto bytes = openRange(std::move(file), std::nullopt, 0);
  if (!bytes) return Unexpected(bytes.error());
  auto handle = std::make_unique<Handle>();
  handle->bytes = std::move(*bytes);
  return openSource(std::move(handle));
}

Result<ZipArchive> ZipArchive::openFileRange(const std::string& path, std::uint64_t offset, std::uint64_t length) {
  auto file = File::open(path);
  if (!file) return Unexpected(file.error());
  return openFileRange(std::move(*file), offset, length);
}

Result<ZipArchive> ZipArchive::openFileRange(std::shared_ptr<const File> file, std::uint64_t offset,
                                             std::uint64_t length) {
  auto bytes = openRange(std::move(file), offset, length);
  if (!bytes) return Unexpected(bytes.error());
  auto handle = std::make_unique<Handle>();
  handle->bytes = std::move(*bytes);
  return openSource(std::move(handle));
}

Result<ZipArchive> ZipArchive::openBytes(std::string_view view) {
  auto bytes = std::make_shared<ArchiveBytes>();
  bytes->bytes = view;
  bytes->size = view.size();
  auto handle = std::make_unique<Handle>();
  handle->bytes = std::move(bytes);
  return openSource(std::move(handle));
}

Result<ZipArchive> ZipArchive::openSpan(const FileSpan& span) {
  if (span.inMemory()) return openBytes(span.bytes);
  return openFileRange(span.file, span.offset, span.length);
}

Result<ZipArchive> ZipArchive::openSource(std::unique_ptr<Handle> handle) {
  // A second owner of the bytes, so that the checks below do not depend on handle, which is moved
  // into the archive further down.
  const std::shared_ptr<const ArchiveBytes> bytes = handle->bytes;
  // Empty bytes hold no end-of-central-directory record: no zip (libzip
  // would take them for an empty archive).
  if (bytes->size == 0) return malformed(std::string(kNoZipText));
  const ArchiveFetch fetch = [&bytes](std::uint64_t offset, std::uint64_t length) {
    return bytes->fetch(offset, length);
  };
  // Only an archive that every reader reads alike is read at all; libzip
  // has the last word on records this code does not read.
  auto directory = readCentralDirectory(fetch, bytes->size);
  if (directory) {
    if (auto fault = canonicalLayoutFault(fetch, bytes->size, *directory)) return malformed(*fault);
  }
  // This runs even when no directory could be read, with an empty one in its place, so that
  // libzip's own error is the one reported if it refuses the archive too.
  if (auto checked = crossCheckWithLibzip(bytes, directory ? *directory : CentralDirectory{}); !checked) {
    return Unexpected(checked.error());
  }
  // Reached when libzip accepted an archive whose directory could not be read here; it is still
  // refused.
  if (!directory) return malformed(libzipText(LibzipText::Inconsistent));

  ZipArchive zip(std::move(handle));
  zip.members_.reserve(directory->entries.size());
  zip.handle_->places.reserve(directory->entries.size());
  // Both lists grow by one in each round, which keeps index i the same member in members_ and in
  // places. Skipping an entry in one of them would pair names with the wrong data.
  for (const CentralEntry& e : directory->entries) {
    ZipMember member;
    member.name = directory->nameOf(e);
    member.size = e.uncompressedSize;
    member.isDirectory = isFolderName(member.name);
    zip.members_.push_back(std::move(member));
    zip.handle_->places.push_back(
        {e.localOffset, e.dataOffset, e.compressedSize, e.uncompressedSize, e.crc, e.method, e.flags});
  }
  return zip;
}

Result<ZipMemberReader> ZipArchive::open(std::size_t index) const {
  if (index >= members_.size()) return malformed(libzipText(LibzipText::InvalidArgument));
  return ZipMemberReader::open(handle_->bytes, handle_->places[index], members_[index].name);
}

// Picks one of three ways: views of memory, a second thread, or a plain loop on the caller's
// thread. In each of them sink may already have had bytes when an error is returned, so a caller
// must not rely on what it received until the result is a success.
Result<std::uint64_t> ZipArchive::stream(std::size_t index, const std::function<void(std::string_view)>& sink) const {
  auto reader = open(index);
  if (!reader) return Unexpected(reader.error());
  const MemberPlace& e = handle_->places[index];
  const bool direct = reader->readsDirectly();

  // A stored member in memory: its bytes as they lie, checked as they go.
  if (direct && e.method == records::kMethodStored && reader->dataInMemory() != nullptr) {
    const std::string_view data(reader->dataInMemory(), static_cast<std::size_t>(e.compressedSize));
    std::uint32_t crc = 0;
    // The last chunk is shorter because substr cuts at the end: 2.5 MiB comes as 1 MiB, 1 MiB and
    // 0.5 MiB. An empty member never calls sink, and its CRC-32 must then be 0.
    for (std::size_t at = 0; at < data.size(); at += kStreamChunk) {
      const std::string_view chunk = data.substr(at, kStreamChunk);
      crc = crc32Update(crc, chunk);
      sink(chunk);
    }
    if (crc != e.crc) return malformed(libzipText(LibzipText::Crc));
    return data.size();
  }

  // A large member: read and inflate beside the caller, which consumes.
  if (direct && std::max(e.compressedSize, e.uncompressedSize) >= kPipedMemberBytes) {
    // The producer works on the reader in this stack frame, so it must have finished before this
    // function returns.
    ZipMemberReader& source = *reader;
    return pumpChunks(
        kStreamChunk, kPipeChunks,
        [&source](ChunkPipe& pipe) -> Result<std::uint64_t> {
          std::uint64_t total = 0;
          for (;;) {
            std::span<char> buffer = pipe.acquire();
            if (buffer.empty()) return total;  // the consumer stopped
            std::size_t used = 0;
            bool end = false;
            // One read may give less than was asked for, so the buffer is filled by repeated reads
            // before it is handed over.
            while (used < buffer.size()) {
              auto n = source.read(buffer.data() + used, buffer.size() - used);
              // Bytes already read into this buffer are dropped on an error, as it has not been
              // published.
              if (!n) return Unexpected(n.error());
              if (*n == 0) {
                end = true;
                break;
              }
              used += *n;
            }
            // When the data ends exactly at a buffer's end, the next buffer stays empty and is not
            // published.
            if (used > 0) pipe.publish(used);
            total += used;
            if (end) return total;
          }
        },
        sink);
  }

  // A small member needs no large buffer: its chunks are only as large as
  // the buffer, never wrong.
  const std::size_t bufferSize = direct ? static_cast<std::size_t>(std::clamp<std::uint64_t>(
                                              std::max(e.compressedSize, e.uncompressedSize) + 1, 4096, kStreamChunk))
                                        : kStreamChunk;
  // For direct reads, 10000 as the larger size gives 10001 bytes and an empty member gives 4096.
  // The added 1 cannot overflow, since larger direct members have already left through the pipe.
  std::unique_ptr<char[]> buffer(new char[bufferSize]);
  std::uint64_t total = 0;
  for (;;) {
    auto n = reader->read(buffer.get(), bufferSize);
    if (!n) return Unexpected(n.error());
    if (*n == 0) break;
    sink(std::string_view(buffer.get(), *n));
    total += *n;
  }
  return total;
}

Result<std::string> ZipArchive::read(std::size_t index, std::uint64_t maxBytes) const {
  auto reader = open(index);
  if (!reader) return Unexpected(reader.error());
  std::string data;
  const std::uint64_t claimed = members_[index].size;
  // A claim above maxBytes reserves nothing but is not refused here; the bytes that really come
  // decide. A claim of 1 GiB within the limit reserves 64 MiB.
  if (claimed <= maxBytes) data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(claimed, kMaxReserveBytes)));
  char chunk[1 << 16];
  for (;;) {
    auto n = reader->read(chunk, sizeof chunk);
    if (!n) return Unexpected(n.error());
    if (*n == 0) break;
    // Tested before appending, so data never grows past the limit. With maxBytes at 100000, a
    // first chunk of 65536 fits and a second of that size would make 131072, an error.
    if (data.size() + *n > maxBytes) {
      return malformed("zip: member larger than " + std::to_string(maxBytes) + " bytes");
    }
    data.append(chunk, *n);
  }
  return data;
}

Result<FileSpan> ZipArchive::storedSpan(std::size_t index) const {
  if (index >= members_.size()) return malformed(libzipText(LibzipText::InvalidArgument));
  const MemberPlace& e = handle_->places[index];
  // Encrypted data can have method 0 too, but its raw bytes are not the member's content.
  if (e.method != records::kMethodStored || (e.flags & records::kFlagEncrypted) != 0) {
    return malformed("zip: member is not stored");
  }
  // Stored data is the content itself, so both sizes must be equal for the span's length to be
  // right.
  if (e.compressedSize != e.uncompressedSize) return malformed(kSizeMismatch);
  const ArchiveBytes& bytes = *handle_->bytes;
  FileSpan span;
  span.length = e.compressedSize;
  span.crc = e.crc;
  if (bytes.inMemory()) {
    span.bytes = bytes.bytes.substr(e.dataOffset, e.compressedSize);
  } else {
    span.file = bytes.file;
    // Span offsets count from the start of the file, not of the archive. An archive at base 1000
    // with data at 200 gives 1200, which openSpan can use as the base of a nested archive.
    span.offset = bytes.base + e.dataOffset;
  }
  return span;
}

Result<void> readSpan(const FileSpan& span, const std::function<void(std::uint64_t at, std::string_view chunk)>& sink) {
  std::uint32_t crc = 0;
  if (span.inMemory()) {
    // In memory the extent is that of the view; span.length is not consulted.
    for (std::uint64_t at = 0; at < span.bytes.size(); at += kStreamChunk) {
      const std::string_view chunk = span.bytes.substr(static_cast<std::size_t>(at), kStreamChunk);
      crc = crc32Update(crc, chunk);
      sink(at, chunk);
    }
  } else {
    std::unique_ptr<char[]> buffer(new char[kStreamChunk]);
    for (std::uint64_t at = 0; at < span.length;) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kStreamChunk, span.length - at));
      // A code of 0 is taken to mean that all the wanted bytes are in the buffer, as the chunk
      // below is made that long.
      if (int code = span.file->readAt(span.offset + at, buffer.get(), want); code != 0) {
        return malformed(readErrorText(code));
      }
      const std::string_view chunk(buffer.get(), want);
      crc = crc32Update(crc, chunk);
      sink(at, chunk);
      at += want;
    }
  }
  // This tests whether a CRC-32 is present, not whether it is nonzero, so an expected value of 0
  // is checked as well. By now sink has seen every chunk.
  if (span.crc && crc != *span.crc) return malformed(libzipText(LibzipText::Crc));
  return {};
}

namespace {

// None means that the directory could not be read, while an empty list means that it has no
// entries. The names are copied out, so they outlive both the directory and bytes.
std::optional<std::vector<std::string>> namesListedIn(const ArchiveBytes& bytes) {
  const ArchiveFetch fetch = [&bytes](std::uint64_t offset, std::uint64_t length) {
    return bytes.fetch(offset, length);
  };
  auto directory = readCentralDirectory(fetch, bytes.size);
  if (!directory) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(directory->entries.size());
  for (const CentralEntry& e : directory->entries) names.emplace_back(directory->nameOf(e));
  return names;
}

}  // namespace

std::optional<std::vector<std::string>> listedMemberNames(std::shared_ptr<const File> file) {
  auto bytes = openRange(std::move(file), std::nullopt, 0);
  if (!bytes) return std::nullopt;
  return namesListedIn(**bytes);
}

std::optional<std::vector<std::string>> listedMemberNames(std::string_view view) {
  // A local object is enough here, since the result holds no views into it.
  ArchiveBytes bytes;
  bytes.bytes = view;
  bytes.size = view.size();
  return namesListedIn(bytes);
}

std::string baseName(std::string_view name) {
  if (name.empty()) return ".";
  while (!name.empty() && isFolderSeparator(name.back())) name.remove_suffix(1);
  if (name.empty()) return "/";
  // Searching backwards finds the last separator, and the distance from it to rend() counts
  // everything up to and including it. For "dir/x" that is 4, which leaves "x"; "a/b//" was first
  // cut to "a/b" and gives "b".
  auto slash = std::find_if(name.rbegin(), name.rend(), isFolderSeparator);
  if (slash != name.rend()) name.remove_prefix(static_cast<std::size_t>(name.rend() - slash));
  return std::string(name);
}

}  // namespace morra::util
