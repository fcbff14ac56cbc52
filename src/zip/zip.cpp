#include "zip/zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "util/concurrency.hpp"
#include "util/file.hpp"
#include "zip/inflate.hpp"
#include "zip/zip_layout.hpp"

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
// Compressed input is read from a file in pieces of this size.
constexpr std::size_t kInputChunk = 256 << 10;
// A member of a file whose header, name, extra field and data take no more
// than this is read in one go with its header check.
constexpr std::uint64_t kWholeMemberRead = 64 << 10;

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint16_t kMethodStored = 0, kMethodDeflated = 8;
constexpr std::uint16_t kFlagEncrypted = 0x0001;

constexpr const char* kLocalMismatch = "zip: local file header does not match the central directory";
constexpr const char* kOverlap = "zip: member data overlaps the next member";
constexpr const char* kSizeMismatch = "zip: member size does not match the central directory";
// The text libzip gives for a corrupt deflate stream, kept for the same fault.
constexpr const char* kCorruptDeflate = "zip: Zlib error: data error";

constexpr std::uint8_t kCreatorFat = 0, kCreatorUnix = 3, kCreatorNtfs = 11, kCreatorVfat = 14, kCreatorMacOsx = 19;

// A fault of the archive's bytes, as this reader or libzip found it.
Unexpected malformed(std::string text) { return fail(std::move(text), ErrorKind::Malformed); }

std::string zipErrorText(int code) {
  if (code == ZIP_ER_NOZIP) return std::string(kNoZipText);
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return "zip: " + text;
}

std::string zipErrorText(zip_error_t* error) {
  if (zip_error_code_zip(error) == ZIP_ER_NOZIP) return std::string(kNoZipText);
  return std::string("zip: ") + zip_error_strerror(error);
}


std::uint16_t le16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}
std::uint32_t le32(const char* p) {
  return static_cast<std::uint32_t>(le16(p)) | static_cast<std::uint32_t>(le16(p + 2)) << 16;
}

// The archive's bytes: a range of an open file, or bytes in memory.
struct ArchiveBytes {
  std::shared_ptr<const File> file;  // the one descriptor every read goes through; none for bytes in memory
  std::uint64_t base = 0;            // of the archive in the file
  std::uint64_t size = 0;
  std::string_view bytes;  // when there is no file

  bool inMemory() const { return !file; }

  // Reads length bytes at offset of the archive: 0 when all are there, else
  // the system's error number (EIO for bytes beyond the end).
  int readAt(std::uint64_t offset, char* out, std::size_t length) const {
    if (offset > size || length > size - offset) return EIO;
    if (inMemory()) {
      if (length > 0) std::memcpy(out, bytes.data() + offset, length);
      return 0;
    }
    return file->readAt(base + offset, out, length);
  }

  std::optional<std::string> fetch(std::uint64_t offset, std::uint64_t length) const {
    if (offset > size || length > size - offset) return std::nullopt;
    if (inMemory()) return std::string(bytes.substr(offset, length));
    std::string out(static_cast<std::size_t>(length), '\0');
    if (readAt(offset, out.data(), out.size()) != 0) return std::nullopt;
    return out;
  }
};

std::string readErrorText(int code) {
  if (code == EIO) return zipErrorText(ZIP_ER_EOF);
  return zipErrorText(ZIP_ER_READ) + ": " + systemReason(code);
}

// A libzip source over a range of a file, read with pread; it clears
// misflagged UTF-8 name flags (see misflaggedNameFlagBytes) as the bytes are
// read.
struct FileRangeSource {
  std::shared_ptr<const ArchiveBytes> archive;
  std::vector<std::uint64_t> flagBytes;
  std::uint64_t position = 0;
  zip_error_t error{};

  // libzip reads the central directory a record, a name, an extra field at
  // a time: small reads are served from one larger read ahead.
  static constexpr std::size_t kReadAhead = 64 << 10;
  std::unique_ptr<char[]> cache;
  std::uint64_t cacheStart = 0, cacheSize = 0;

  ~FileRangeSource() { zip_error_fini(&error); }

  std::uint64_t size() const { return archive->size; }

  // length bytes at position into out, the name flags cleared.
  int read(char* out, std::uint64_t length) {
    int code = fetch(out, length);
    if (code == 0) clearNameFlags(out, position, static_cast<std::size_t>(length), flagBytes);
    return code;
  }

  int fetch(char* out, std::uint64_t length) {
    if (length >= kReadAhead) return archive->readAt(position, out, static_cast<std::size_t>(length));
    if (position < cacheStart || position + length > cacheStart + cacheSize) {
      if (!cache) cache.reset(new char[kReadAhead]);
      cacheStart = position;
      cacheSize = std::min<std::uint64_t>(kReadAhead, archive->size - position);
      if (int code = archive->readAt(cacheStart, cache.get(), static_cast<std::size_t>(cacheSize)); code != 0) {
        cacheSize = 0;
        return code;
      }
    }
    if (length > 0) std::memcpy(out, cache.get() + (position - cacheStart), static_cast<std::size_t>(length));
    return 0;
  }
};

// One member's local record as it lies in the archive, followed by a central
// directory of that member alone: what libzip is given to read a member of a
// method this code does not read itself, so that it reads the bytes at the
// offset that was checked and no other.
struct SingleMemberSource {
  std::shared_ptr<const ArchiveBytes> archive;
  std::uint64_t recordOffset = 0, recordLength = 0;
  std::string tail;  // the central directory and the end record
  std::uint64_t position = 0;
  zip_error_t error{};

  ~SingleMemberSource() { zip_error_fini(&error); }

  std::uint64_t size() const { return recordLength + tail.size(); }

  int read(char* out, std::uint64_t length) {
    const std::uint64_t fromRecord = position < recordLength ? std::min(length, recordLength - position) : 0;
    if (fromRecord > 0) {
      if (int code = archive->readAt(recordOffset + position, out, static_cast<std::size_t>(fromRecord)); code != 0) {
        return code;
      }
    }
    if (length > fromRecord) {
      std::memcpy(out + fromRecord, tail.data() + (position + fromRecord - recordLength),
                  static_cast<std::size_t>(length - fromRecord));
    }
    return 0;
  }
};

// The libzip source protocol over a Source that holds its position and
// error and has size() and read(out, length) at its position. libzip owns
// the Source: FREE deletes it.
template <class Source>
zip_int64_t sourceCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* self = static_cast<Source*>(state);
  const std::uint64_t size = self->size();
  switch (command) {
    case ZIP_SOURCE_OPEN:
      self->position = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      std::uint64_t want = std::min<std::uint64_t>(length, size - std::min(self->position, size));
      if (int code = self->read(static_cast<char*>(data), want); code != 0) {
        zip_error_set(&self->error, ZIP_ER_READ, code);
        return -1;
      }
      self->position += want;
      return static_cast<zip_int64_t>(want);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&self->error, data, length);
    case ZIP_SOURCE_FREE:
      delete self;
      return 0;
    case ZIP_SOURCE_SEEK: {
      zip_int64_t target = zip_source_seek_compute_offset(self->position, size, data, length, &self->error);
      if (target < 0) return -1;
      self->position = static_cast<std::uint64_t>(target);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(self->position);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// bytes little-endian bytes of value; beyond its eight, zeros.
void putLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i, value >>= 8) out.push_back(static_cast<char>(value & 0xff));
}

// What reading a member needs of its central directory record.
struct MemberPlace {
  std::uint64_t localOffset = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint32_t crc = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
};

// The central directory of one member whose local header is at offset 0,
// and its end record. Sizes beyond 32 bits are not written: none when the
// member has them.
std::optional<std::string> singleMemberDirectory(const MemberPlace& e, std::string_view name) {
  if (e.compressedSize >= 0xFFFFFFFFu || e.uncompressedSize >= 0xFFFFFFFFu || name.size() > 0xFFFF) {
    return std::nullopt;
  }
  std::string out;
  putLe(out, 0x02014b50, 4);
  putLe(out, 20, 2);  // made by
  putLe(out, 20, 2);  // needed
  putLe(out, e.flags & ~0x0800u, 2);  // the name is taken as raw bytes
  putLe(out, e.method, 2);
  putLe(out, 0, 4);  // time and date
  putLe(out, e.crc, 4);
  putLe(out, e.compressedSize, 4);
  putLe(out, e.uncompressedSize, 4);
  putLe(out, name.size(), 2);
  putLe(out, 0, 2 + 2 + 2 + 2 + 4 + 4);  // extra, comment, disk, attributes, local offset 0
  out += name;
  const std::uint64_t directorySize = out.size();
  putLe(out, 0x06054b50, 4);
  putLe(out, 0, 4);  // disks
  putLe(out, 1, 2);
  putLe(out, 1, 2);
  putLe(out, directorySize, 4);
  return out;  // the offset and the comment length follow once the record's length is known
}

bool readDirectly(const MemberPlace& e) {
  return (e.flags & kFlagEncrypted) == 0 && (e.method == kMethodStored || e.method == kMethodDeflated);
}

// One inflater kept per thread for the next deflated member: its state is
// large, and a bundle may hold many thousands of small members, an archive
// many thousands of bundles.
thread_local std::unique_ptr<RawInflater> spareInflater;

std::unique_ptr<RawInflater> takeInflater() {
  if (!spareInflater) return std::make_unique<RawInflater>();
  spareInflater->reset();
  return std::move(spareInflater);
}

void giveBackInflater(std::unique_ptr<RawInflater> inflater) {
  if (!spareInflater) spareInflater = std::move(inflater);
}

}  // namespace

struct ZipArchive::Handle {
  std::shared_ptr<const ArchiveBytes> bytes;
  std::shared_ptr<const std::string> patchedBytes;  // what libzip reads when flags had to be cleared
  zip_t* archive = nullptr;
  std::uint64_t directoryOffset = 0;
  std::vector<MemberPlace> places;          // one per member, in directory order
  std::vector<std::uint64_t> localOffsets;  // sorted, one per member
  // The stored names that differ from the listed (libzip's) names, by
  // member index; sorted. Only names holding a NUL byte.
  std::vector<std::pair<std::size_t, std::string>> fullNames;
  ~Handle() {
    // Read-only: discard, never write back.
    if (archive != nullptr) zip_discard(archive);
  }
};

// A member read through libzip (file), or straight from the archive's bytes:
// stored (no inflater) or deflated.
struct ZipMemberReader::Handle {
  zip_t* single = nullptr;  // libzip's archive of this member alone
  zip_file_t* file = nullptr;
  std::shared_ptr<const ArchiveBytes> bytes;
  std::uint64_t dataOffset = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint32_t expectedCrc = 0;
  std::uint64_t taken = 0;     // compressed bytes read so far
  std::uint64_t produced = 0;  // bytes handed out so far
  std::uint32_t crc = 0;       // of a stored member's bytes
  bool finished = false;  // the end of the data (stored) or of the stream (deflated)
  bool checked = false;   // the checks at the end were made
  std::unique_ptr<RawInflater> inflater;
  std::unique_ptr<char[]> input;
  // The member's data when it is in memory: the archive's bytes, or block.
  const char* memory = nullptr;
  std::unique_ptr<char[]> block;

  ~Handle() {
    if (file != nullptr) zip_fclose(file);
    if (single != nullptr) zip_discard(single);
    if (inflater) giveBackInflater(std::move(inflater));
  }

  Result<std::size_t> readStored(char* buffer, std::size_t size);
  Result<std::size_t> readDeflated(char* buffer, std::size_t size);
};

ZipArchive::ZipArchive(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

ZipMemberReader::ZipMemberReader(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ZipMemberReader::ZipMemberReader(ZipMemberReader&&) noexcept = default;
ZipMemberReader& ZipMemberReader::operator=(ZipMemberReader&&) noexcept = default;
ZipMemberReader::~ZipMemberReader() = default;

namespace {

Result<std::shared_ptr<ArchiveBytes>> openRange(std::shared_ptr<const File> file, std::optional<std::uint64_t> offset,
                                                std::uint64_t length) {
  auto bytes = std::make_shared<ArchiveBytes>();
  const std::uint64_t fileSize = file->size();
  if (!offset) {
    bytes->size = fileSize;
  } else {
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
  const std::shared_ptr<const ArchiveBytes> bytes = handle->bytes;
  // libzip would take empty bytes for an empty archive; they hold no
  // end-of-central-directory record, so they are no zip.
  if (bytes->size == 0) return malformed(zipErrorText(ZIP_ER_NOZIP));
  const ArchiveFetch fetch = [&bytes](std::uint64_t offset, std::uint64_t length) {
    return bytes->fetch(offset, length);
  };
  // Only an archive that every reader reads alike is read at all.
  auto directory = readCentralDirectory(fetch, bytes->size);
  if (directory) {
    if (auto fault = canonicalLayoutFault(fetch, bytes->size, *directory)) return malformed(*fault);
  }
  std::vector<std::uint64_t> flagBytes = misflaggedNameFlagBytes(fetch, bytes->size);

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = nullptr;
  if (bytes->inMemory()) {
    std::string_view view = bytes->bytes;
    if (!flagBytes.empty()) {
      auto patched = std::make_shared<std::string>(view);
      clearNameFlags(patched->data(), 0, patched->size(), flagBytes);
      view = *patched;
      handle->patchedBytes = std::move(patched);
    }
    source = zip_source_buffer_create(view.data(), view.size(), 0, &error);
  } else {
    auto* state = new FileRangeSource;
    state->archive = bytes;
    state->flagBytes = std::move(flagBytes);
    zip_error_init(&state->error);
    source = zip_source_function_create(&sourceCallback<FileRangeSource>, state, &error);
    if (source == nullptr) delete state;
  }
  if (source == nullptr) {
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return malformed(text);
  }
  handle->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (handle->archive == nullptr) {
    zip_source_free(source);
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return malformed(text);
  }
  zip_error_fini(&error);

  // The directory as this code reads it must be the one libzip read, entry
  // for entry.
  const zip_int64_t count = zip_get_num_entries(handle->archive, 0);
  if (!directory || count < 0 || directory->entries.size() != static_cast<std::uint64_t>(count)) {
    return malformed(zipErrorText(ZIP_ER_INCONS));
  }
  ZipArchive zip(std::move(handle));
  std::vector<ZipMember>& members = zip.members_;
  members.reserve(directory->entries.size());
  std::vector<std::uint64_t>& offsets = zip.handle_->localOffsets;
  offsets.reserve(directory->entries.size());
  zip.handle_->places.reserve(directory->entries.size());
  for (std::size_t i = 0; i < directory->entries.size(); ++i) {
    const CentralEntry& e = directory->entries[i];
    const std::string_view storedName = directory->nameOf(e);
    ZipMember member;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip.handle_->archive, i, ZIP_FL_ENC_RAW, &st) == 0) {
      // libzip's names are C strings: a stored name holding a NUL byte
      // cannot be compared; its local header is checked against the stored
      // bytes all the same.
      const std::string_view libzipName = (st.valid & ZIP_STAT_NAME) && st.name != nullptr ? st.name : "";
      const bool comparable = storedName.find('\0') == std::string_view::npos;
      if ((comparable && storedName != libzipName) || !(st.valid & ZIP_STAT_SIZE) || st.size != e.uncompressedSize ||
          !(st.valid & ZIP_STAT_COMP_SIZE) || st.comp_size != e.compressedSize || !(st.valid & ZIP_STAT_CRC) ||
          st.crc != e.crc || !(st.valid & ZIP_STAT_COMP_METHOD) || st.comp_method != e.method) {
        return malformed(zipErrorText(ZIP_ER_INCONS));
      }
      member.name = libzipName;
      member.size = e.uncompressedSize;
    }
    // else: libzip gives no record for this member: listed without name or
    // size, as it always was.
    bool attributeDir = false;
    if (e.creator == kCreatorUnix || e.creator == kCreatorMacOsx) {
      attributeDir = ((e.externalAttributes >> 16) & 0xF000) == 0x4000;
    } else if (e.creator == kCreatorFat || e.creator == kCreatorNtfs || e.creator == kCreatorVfat) {
      attributeDir = (e.externalAttributes & 0x10) != 0;
    }
    // A trailing backslash ends a folder's name for readers that take it
    // for "/" (libarchive in every name).
    member.isDirectory =
        attributeDir || (!member.name.empty() && (member.name.back() == '/' || member.name.back() == '\\'));
    if (member.name != storedName) zip.handle_->fullNames.emplace_back(i, storedName);
    members.push_back(std::move(member));
    offsets.push_back(e.localOffset);
    zip.handle_->places.push_back({e.localOffset, e.compressedSize, e.uncompressedSize, e.crc, e.method, e.flags});
  }
  std::sort(offsets.begin(), offsets.end());
  zip.handle_->directoryOffset = directory->offset;
  // libzip's own record of the directory is needed no more (a member that
  // libzip reads is read from an archive of its own); for a bundle of many
  // members it is the largest thing held, so it goes before the checks.
  zip_discard(zip.handle_->archive);
  zip.handle_->archive = nullptr;
  return zip;
}

namespace {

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

std::optional<std::vector<std::string>> listedMemberNames(const std::string& path) {
  auto file = File::open(path);
  if (!file) return std::nullopt;
  auto bytes = openRange(std::move(*file), std::nullopt, 0);
  if (!bytes) return std::nullopt;
  return namesListedIn(**bytes);
}

std::optional<std::vector<std::string>> listedMemberNames(std::string_view view) {
  ArchiveBytes bytes;
  bytes.bytes = view;
  bytes.size = view.size();
  return namesListedIn(bytes);
}

Result<std::uint64_t> ZipArchive::checkedDataOffset(std::size_t index, std::unique_ptr<char[]>* block) const {
  if (index >= members_.size()) return malformed(zipErrorText(ZIP_ER_INVAL));
  const ArchiveBytes& bytes = *handle_->bytes;
  const MemberPlace& e = handle_->places[index];
  std::string_view name = members_[index].name;
  const auto& fullNames = handle_->fullNames;
  if (auto it = std::lower_bound(fullNames.begin(), fullNames.end(), index,
                                 [](const auto& entry, std::size_t i) { return entry.first < i; });
      it != fullNames.end() && it->first == index) {
    name = it->second;
  }

  // The data must end before whatever comes next: another member's local
  // header (one sharing this header counts too) or the central directory.
  std::uint64_t limit = handle_->directoryOffset;
  const auto& offsets = handle_->localOffsets;
  auto [first, last] = std::equal_range(offsets.begin(), offsets.end(), e.localOffset);
  if (last != offsets.end()) limit = std::min(limit, *last);

  // The header and the name it should hold in one read; for a small member
  // of a file, everything up to the limit, its data included.
  std::uint64_t length = kLocalHeaderSize + name.size();
  const bool whole = block != nullptr && !bytes.inMemory() && limit > e.localOffset &&
                     limit - e.localOffset >= length && limit - e.localOffset <= kWholeMemberRead;
  if (whole) length = limit - e.localOffset;
  std::array<char, kLocalHeaderSize + 256> small;
  std::unique_ptr<char[]> large;
  char* header = small.data();
  if (length > small.size()) {
    large.reset(new char[static_cast<std::size_t>(length)]);
    header = large.get();
  }
  if (bytes.readAt(e.localOffset, header, static_cast<std::size_t>(length)) != 0 ||
      le32(header) != kLocalSignature || le16(header + 26) != name.size() ||
      std::string_view(header + kLocalHeaderSize, name.size()) != name) {
    return malformed(kLocalMismatch);
  }
  const std::uint64_t dataOffset = e.localOffset + kLocalHeaderSize + name.size() + le16(header + 28);
  if (last - first > 1) return malformed(kOverlap);
  if (dataOffset > limit || e.compressedSize > limit - dataOffset) return malformed(kOverlap);
  if (whole) {
    if (!large) {
      large.reset(new char[static_cast<std::size_t>(length)]);
      std::memcpy(large.get(), small.data(), static_cast<std::size_t>(length));
    }
    *block = std::move(large);
  }
  return dataOffset;
}

Result<ZipMemberReader> ZipArchive::open(std::size_t index) const { return openChecked(index); }

Result<ZipMemberReader> ZipArchive::openChecked(std::size_t index) const {
  std::unique_ptr<char[]> block;
  auto dataOffset = checkedDataOffset(index, &block);
  if (!dataOffset) return Unexpected(dataOffset.error());
  const MemberPlace& e = handle_->places[index];
  auto handle = std::make_unique<ZipMemberReader::Handle>();
  if (!readDirectly(e)) {
    // libzip reads the record at the checked offset, from an archive of this
    // member alone: it cannot find another directory to read it by.
    std::string_view name = members_[index].name;
    const auto& fullNames = handle_->fullNames;
    if (auto it = std::lower_bound(fullNames.begin(), fullNames.end(), index,
                                   [](const auto& entry, std::size_t i) { return entry.first < i; });
        it != fullNames.end() && it->first == index) {
      name = it->second;
    }
    auto directory = singleMemberDirectory(e, name);
    if (!directory || e.compressedSize > 0xFFFFFFFFu - (*dataOffset - e.localOffset)) {
      return malformed(zipErrorText(ZIP_ER_COMPNOTSUPP));
    }
    auto* state = new SingleMemberSource;
    state->archive = handle_->bytes;
    state->recordOffset = e.localOffset;
    state->recordLength = *dataOffset - e.localOffset + e.compressedSize;
    state->tail = std::move(*directory);
    putLe(state->tail, state->recordLength, 4);  // the directory starts after the record
    putLe(state->tail, 0, 2);  // no comment
    zip_error_init(&state->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&sourceCallback<SingleMemberSource>, state, &error);
    if (source == nullptr) {
      delete state;
      std::string text = zipErrorText(&error);
      zip_error_fini(&error);
      return malformed(text);
    }
    handle->single = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (handle->single == nullptr) {
      zip_source_free(source);
      std::string text = zipErrorText(&error);
      zip_error_fini(&error);
      return malformed(text);
    }
    zip_error_fini(&error);
    handle->file = zip_fopen_index(handle->single, 0, 0);
    if (handle->file == nullptr) return malformed(zipErrorText(zip_get_error(handle->single)));
    return ZipMemberReader(std::move(handle));
  }
  if (e.method == kMethodStored && e.compressedSize != e.uncompressedSize) return malformed(kSizeMismatch);
  handle->bytes = handle_->bytes;
  handle->dataOffset = *dataOffset;
  handle->compressedSize = e.compressedSize;
  handle->uncompressedSize = e.uncompressedSize;
  handle->expectedCrc = e.crc;
  if (handle->bytes->inMemory()) {
    handle->memory = handle->bytes->bytes.data() + *dataOffset;
  } else if (block) {
    handle->memory = block.get() + (*dataOffset - e.localOffset);
    handle->block = std::move(block);
  }
  if (e.method == kMethodDeflated) {
    handle->inflater = takeInflater();
    if (handle->memory == nullptr) {
      handle->input.reset(new char[static_cast<std::size_t>(std::min<std::uint64_t>(kInputChunk, e.compressedSize))]);
    }
  }
  return ZipMemberReader(std::move(handle));
}

Result<std::size_t> ZipMemberReader::Handle::readStored(char* buffer, std::size_t size) {
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, compressedSize - taken));
  if (n == 0) {
    if (!finished && crc != expectedCrc) return malformed(zipErrorText(ZIP_ER_CRC));
    finished = true;
    return std::size_t{0};
  }
  if (memory != nullptr) {
    std::memcpy(buffer, memory + taken, n);
  } else if (int code = bytes->readAt(dataOffset + taken, buffer, n); code != 0) {
    return malformed(readErrorText(code));
  }
  crc = crc32Update(crc, std::string_view(buffer, n));
  taken += n;
  produced += n;
  return n;
}

Result<std::size_t> ZipMemberReader::Handle::readDeflated(char* buffer, std::size_t size) {
  for (;;) {
    if (finished) {
      // The stream has ended; as with any reader, the bytes come first and
      // the verdict on them with the end. The stream must fill the
      // compressed size exactly and yield exactly the uncompressed size.
      if (!checked) {
        checked = true;
        // Damaged data shows first as a wrong CRC-32; sizes that disagree
        // with bytes whose CRC-32 is right mean the directory misstates them.
        if (inflater->crc() != expectedCrc) return malformed(zipErrorText(ZIP_ER_CRC));
        if (inflater->bytesAfterEnd() != 0 || taken != compressedSize || produced != uncompressedSize) {
          return malformed(kSizeMismatch);
        }
      }
      return std::size_t{0};
    }
    // A small stream in memory whose bytes fit the caller's buffer: all in
    // one call.
    if (taken == 0 && memory != nullptr && size >= uncompressedSize && compressedSize <= kWholeMemberRead) {
      std::size_t out = 0;
      const RawInflater::Status status =
          inflater->runWhole(memory, static_cast<std::size_t>(compressedSize), buffer,
                             static_cast<std::size_t>(uncompressedSize), out);
      if (status == RawInflater::Status::Corrupt) return malformed(kCorruptDeflate);
      // Ending early or wanting more room: either way not the sizes recorded.
      if (status != RawInflater::Status::End) return malformed(kSizeMismatch);
      taken = compressedSize;
      produced = out;
      finished = true;
      if (out > 0) return out;
      continue;
    }
    if (inflater->pendingInput() == 0 && taken < compressedSize) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kInputChunk, compressedSize - taken));
      if (memory != nullptr) {
        inflater->feed(memory + taken, n);
      } else {
        if (int code = bytes->readAt(dataOffset + taken, input.get(), n); code != 0) return malformed(readErrorText(code));
        inflater->feed(input.get(), n);
      }
      taken += n;
    }
    std::size_t out = 0;
    const RawInflater::Status status = inflater->run(buffer, size, out);
    if (status == RawInflater::Status::Corrupt) return malformed(kCorruptDeflate);
    produced += out;
    if (produced > uncompressedSize) return malformed(kSizeMismatch);
    if (status == RawInflater::Status::End) finished = true;
    if (out > 0) return out;
    // No output and nothing left to feed: the stream runs past the data.
    if (!finished && inflater->pendingInput() == 0 && taken == compressedSize) return malformed(kSizeMismatch);
  }
}

Result<std::size_t> ZipMemberReader::read(char* buffer, std::size_t size) {
  if (handle_->file != nullptr) {
    zip_int64_t n = zip_fread(handle_->file, buffer, size);
    if (n < 0) return malformed(zipErrorText(zip_file_get_error(handle_->file)));
    return static_cast<std::size_t>(n);
  }
  if (size == 0) return std::size_t{0};
  if (handle_->inflater) return handle_->readDeflated(buffer, size);
  return handle_->readStored(buffer, size);
}

Result<std::uint64_t> ZipArchive::stream(std::size_t index, const std::function<void(std::string_view)>& sink) const {
  auto reader = open(index);
  if (!reader) return Unexpected(reader.error());
  const MemberPlace& e = handle_->places[index];
  const bool direct = reader->handle_->file == nullptr;

  // A stored member in memory: its bytes as they lie, checked as they go.
  if (direct && e.method == kMethodStored && reader->handle_->memory != nullptr) {
    const std::string_view data(reader->handle_->memory, static_cast<std::size_t>(e.compressedSize));
    std::uint32_t crc = 0;
    for (std::size_t at = 0; at < data.size(); at += kStreamChunk) {
      const std::string_view chunk = data.substr(at, kStreamChunk);
      crc = crc32Update(crc, chunk);
      sink(chunk);
    }
    if (crc != e.crc) return malformed(zipErrorText(ZIP_ER_CRC));
    return data.size();
  }

  // A large member: read and inflate beside the caller, which consumes.
  if (direct && std::max(e.compressedSize, e.uncompressedSize) >= kPipedMemberBytes) {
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
            while (used < buffer.size()) {
              auto n = source.read(buffer.data() + used, buffer.size() - used);
              if (!n) return Unexpected(n.error());
              if (*n == 0) {
                end = true;
                break;
              }
              used += *n;
            }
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
  if (claimed <= maxBytes) data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(claimed, kMaxReserveBytes)));
  char chunk[1 << 16];
  for (;;) {
    auto n = reader->read(chunk, sizeof chunk);
    if (!n) return Unexpected(n.error());
    if (*n == 0) break;
    if (data.size() + *n > maxBytes) {
      return malformed("zip: member larger than " + std::to_string(maxBytes) + " bytes");
    }
    data.append(chunk, *n);
  }
  return data;
}

Result<FileSpan> ZipArchive::storedSpan(std::size_t index) const {
  auto dataOffset = checkedDataOffset(index);
  if (!dataOffset) return Unexpected(dataOffset.error());
  const MemberPlace& e = handle_->places[index];
  if (e.method != kMethodStored || (e.flags & kFlagEncrypted) != 0) return malformed("zip: member is not stored");
  if (e.compressedSize != e.uncompressedSize) return malformed(kSizeMismatch);
  const ArchiveBytes& bytes = *handle_->bytes;
  FileSpan span;
  span.length = e.compressedSize;
  span.crc = e.crc;
  if (bytes.inMemory()) {
    span.bytes = bytes.bytes.substr(*dataOffset, e.compressedSize);
  } else {
    span.file = bytes.file;
    span.offset = bytes.base + *dataOffset;
  }
  return span;
}

Result<void> readSpan(const FileSpan& span, const std::function<void(std::uint64_t at, std::string_view chunk)>& sink) {
  std::uint32_t crc = 0;
  if (span.inMemory()) {
    for (std::uint64_t at = 0; at < span.bytes.size(); at += kStreamChunk) {
      const std::string_view chunk = span.bytes.substr(static_cast<std::size_t>(at), kStreamChunk);
      crc = crc32Update(crc, chunk);
      sink(at, chunk);
    }
  } else {
    std::unique_ptr<char[]> buffer(new char[kStreamChunk]);
    for (std::uint64_t at = 0; at < span.length;) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kStreamChunk, span.length - at));
      if (int code = span.file->readAt(span.offset + at, buffer.get(), want); code != 0) {
        return malformed(readErrorText(code));
      }
      const std::string_view chunk(buffer.get(), want);
      crc = crc32Update(crc, chunk);
      sink(at, chunk);
      at += want;
    }
  }
  if (span.crc && crc != *span.crc) return malformed(zipErrorText(ZIP_ER_CRC));
  return {};
}

std::string baseName(std::string_view name) {
  // Readers take a backslash for "/" in names written on Windows (libarchive
  // in every name): both end a folder.
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (name.empty()) return ".";
  while (!name.empty() && separator(name.back())) name.remove_suffix(1);
  if (name.empty()) return "/";
  auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return std::string(name);
}

}  // namespace morra::util
