#include "zip/libzip_reader.hpp"

#include <zip.h>

#include <algorithm>
#include <cstring>

namespace morra::util {
namespace {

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

// One deleter for libzip's archives, opened only to read: discarded, never
// written back.
struct LibzipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using LibzipArchive = std::unique_ptr<zip_t, LibzipDiscard>;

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

// Opens an archive with libzip from a source; libzip owns the source once
// the archive opens.
Result<LibzipArchive> openSource(zip_source_t* source, zip_error_t& error) {
  if (source == nullptr) {
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return malformed(text);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return malformed(text);
  }
  zip_error_fini(&error);
  return LibzipArchive(archive);
}

}  // namespace

std::string libzipText(LibzipText which) {
  switch (which) {
    case LibzipText::Inconsistent:
      return zipErrorText(ZIP_ER_INCONS);
    case LibzipText::Crc:
      return zipErrorText(ZIP_ER_CRC);
    case LibzipText::InvalidArgument:
      return zipErrorText(ZIP_ER_INVAL);
    case LibzipText::MethodNotSupported:
      return zipErrorText(ZIP_ER_COMPNOTSUPP);
  }
  return zipErrorText(ZIP_ER_INTERNAL);
}

std::string readErrorText(int code) {
  if (code == EIO) return zipErrorText(ZIP_ER_EOF);
  return zipErrorText(ZIP_ER_READ) + ": " + systemReason(code);
}

Result<void> crossCheckWithLibzip(const std::shared_ptr<const ArchiveBytes>& bytes, const CentralDirectory& directory) {
  std::vector<std::uint64_t> flagBytes = misflaggedNameFlagBytes(directory);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = nullptr;
  std::string patched;  // what libzip reads of bytes in memory when flags had to be cleared
  if (bytes->inMemory()) {
    std::string_view view = bytes->bytes;
    if (!flagBytes.empty()) {
      patched.assign(view);
      clearNameFlags(patched.data(), 0, patched.size(), flagBytes);
      view = patched;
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
  auto archive = openSource(source, error);
  if (!archive) return Unexpected(archive.error());
  const zip_int64_t count = zip_get_num_entries(archive->get(), 0);
  if (count < 0 || directory.entries.size() != static_cast<std::uint64_t>(count)) {
    return malformed(zipErrorText(ZIP_ER_INCONS));
  }
  for (std::size_t i = 0; i < directory.entries.size(); ++i) {
    const CentralEntry& e = directory.entries[i];
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive->get(), i, ZIP_FL_ENC_RAW, &st) != 0) return malformed(zipErrorText(ZIP_ER_INCONS));
    const std::string_view libzipName = (st.valid & ZIP_STAT_NAME) && st.name != nullptr ? st.name : "";
    if (directory.nameOf(e) != libzipName || !(st.valid & ZIP_STAT_SIZE) || st.size != e.uncompressedSize ||
        !(st.valid & ZIP_STAT_COMP_SIZE) || st.comp_size != e.compressedSize || !(st.valid & ZIP_STAT_CRC) ||
        st.crc != e.crc || !(st.valid & ZIP_STAT_COMP_METHOD) || st.comp_method != e.method) {
      return malformed(zipErrorText(ZIP_ER_INCONS));
    }
  }
  return {};
}

struct LibzipMember::Handle {
  LibzipArchive single;  // libzip's archive of this member alone
  zip_file_t* file = nullptr;
  ~Handle() {
    if (file != nullptr) zip_fclose(file);
  }
};

LibzipMember::LibzipMember(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
LibzipMember::LibzipMember(LibzipMember&&) noexcept = default;
LibzipMember& LibzipMember::operator=(LibzipMember&&) noexcept = default;
LibzipMember::~LibzipMember() = default;

Result<LibzipMember> LibzipMember::open(const std::shared_ptr<const ArchiveBytes>& bytes, const MemberPlace& e,
                                        std::string_view name) {
  auto directory = singleMemberDirectory(e, name);
  if (!directory || e.compressedSize > 0xFFFFFFFFu - (e.dataOffset - e.localOffset)) {
    return malformed(zipErrorText(ZIP_ER_COMPNOTSUPP));
  }
  auto* state = new SingleMemberSource;
  state->archive = bytes;
  state->recordOffset = e.localOffset;
  state->recordLength = e.dataOffset - e.localOffset + e.compressedSize;
  state->tail = std::move(*directory);
  putLe(state->tail, state->recordLength, 4);  // the directory starts after the record
  putLe(state->tail, 0, 2);                    // no comment
  zip_error_init(&state->error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&sourceCallback<SingleMemberSource>, state, &error);
  if (source == nullptr) delete state;
  auto single = openSource(source, error);
  if (!single) return Unexpected(single.error());
  auto handle = std::make_unique<Handle>();
  handle->single = std::move(*single);
  handle->file = zip_fopen_index(handle->single.get(), 0, 0);
  if (handle->file == nullptr) return malformed(zipErrorText(zip_get_error(handle->single.get())));
  return LibzipMember(std::move(handle));
}

Result<std::size_t> LibzipMember::read(char* buffer, std::size_t size) {
  const zip_int64_t n = zip_fread(handle_->file, buffer, size);
  if (n < 0) return malformed(zipErrorText(zip_file_get_error(handle_->file)));
  return static_cast<std::size_t>(n);
}

}  // namespace morra::util
