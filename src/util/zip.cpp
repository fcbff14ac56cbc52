/*
 * Opens zip archives read-only through libzip, from a path or from memory, then lists and
 * decompresses their members. Both openers first ask misflaggedNameFlagBytes which flag bytes need
 * clearing; if there are some, a file is read through PatchingFileSource, which clears them in
 * each block it reads, while bytes in memory are copied and cleared once. The constructor fills
 * the member list, so a position in members() is also libzip's index for open, stream and read.
 * The last two pull their data through a ZipMemberReader, which needs its archive alive while it
 * reads.
 */
#include "util/zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>

#include "util/file.hpp"
#include "util/zip_layout.hpp"

namespace morra::util {
namespace {

// Chunk size for streaming members: large enough that per-call overhead
// vanishes next to inflate and SHA-256.
constexpr std::size_t kStreamChunk = 1 << 20;
// The size a member claims is only a hint from the archive: read() reserves
// at most this much up front and grows with the bytes that actually come.
constexpr std::uint64_t kMaxReserveBytes = 64ull << 20;

// Host values compared with the one libzip reports for a member; they decide which bits of the
// external attributes mark a directory.
constexpr std::uint8_t kCreatorFat = 0, kCreatorUnix = 3, kCreatorNtfs = 11, kCreatorVfat = 14, kCreatorMacOsx = 19;

// The "zip: " prefix matters beyond display: VerifyEvidenceFile tells a file that is no zip from
// one that cannot be read by it. The text is copied into a string before zip_error_fini, which may
// free what zip_error_strerror returned.
std::string zipErrorText(int code) {
  if (code == ZIP_ER_NOZIP) return "zip: not a valid zip file";
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return "zip: " + text;
}

// Only reads the error; the caller still has to finish it, and must do so after this call.
std::string zipErrorText(zip_error_t* error) {
  if (zip_error_code_zip(error) == ZIP_ER_NOZIP) return "zip: not a valid zip file";
  return std::string("zip: ") + zip_error_strerror(error);
}

// A libzip source over a file descriptor that clears misflagged UTF-8 name
// flags (see misflaggedNameFlagBytes) as the bytes are read.
struct PatchingFileSource {
  // Owned: closed by the destructor, so whoever deletes the source must not close it again.
  int fd;
  std::uint64_t size;
  // Offsets from the start of the archive, not from the block being read.
  std::vector<std::uint64_t> flagBytes;
  std::uint64_t position = 0;
  zip_error_t error;

  ~PatchingFileSource() {
    ::close(fd);
    zip_error_fini(&error);
  }

  // libzip drives the source through this one function, with state being the PatchingFileSource
  // given at creation. Failures are stored in error and signalled by -1; libzip then fetches the
  // details with ZIP_SOURCE_ERROR.
  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<PatchingFileSource*>(state);
    switch (command) {
      case ZIP_SOURCE_OPEN:
        self->position = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        // The inner min keeps the subtraction from wrapping when position is past the end. With
        // size 100, position 90 and length 64, want is 10; at position 100 it is 0, pread returns
        // 0 and libzip sees the end.
        std::uint64_t want = std::min<std::uint64_t>(length, self->size - std::min(self->position, self->size));
        ssize_t n;
        do {
          n = ::pread(self->fd, data, want, static_cast<off_t>(self->position));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
          zip_error_set(&self->error, ZIP_ER_READ, errno);
          return -1;
        }
        // Must run before position advances, because the block just read starts at the old
        // position.
        clearNameFlags(static_cast<char*>(data), self->position, static_cast<std::size_t>(n), self->flagBytes);
        self->position += static_cast<std::uint64_t>(n);
        return n;
      }
      // The descriptor stays open, as libzip may open the source again; it is closed on
      // ZIP_SOURCE_FREE.
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = self->size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error, data, length);
      case ZIP_SOURCE_FREE:
        delete self;
        return 0;
      case ZIP_SOURCE_SEEK: {
        // libzip's helper works out the target from the seek request and rejects one outside 0 to
        // size, setting error itself.
        zip_int64_t target = zip_source_seek_compute_offset(self->position, self->size, data, length, &self->error);
        if (target < 0) return -1;
        self->position = static_cast<std::uint64_t>(target);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(self->position);
      case ZIP_SOURCE_SUPPORTS:
        // Names the commands handled above and none for writing, so libzip treats the source as
        // read-only but seekable. The -1 ends the argument list.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
      default:
        zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

}  // namespace

// The destructor body runs before the fields are destroyed, so libzip lets go of the archive while
// patchedBytes still exists.
struct ZipArchive::Handle {
  std::shared_ptr<const std::string> patchedBytes;  // the archive's bytes when flags had to be cleared
  zip_t* archive = nullptr;
  ~Handle() {
    // Read-only: discard, never write back.
    if (archive != nullptr) zip_discard(archive);
  }
};

struct ZipMemberReader::Handle {
  zip_file_t* file = nullptr;
  ~Handle() {
    if (file != nullptr) zip_fclose(file);
  }
};

// handle must already hold an open archive, as listMembers queries it at once.
ZipArchive::ZipArchive(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) { listMembers(); }
// Defaulted here and not in the header, because destroying a unique_ptr to Handle needs the
// complete type.
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

ZipMemberReader::ZipMemberReader(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ZipMemberReader::ZipMemberReader(ZipMemberReader&&) noexcept = default;
ZipMemberReader& ZipMemberReader::operator=(ZipMemberReader&&) noexcept = default;
ZipMemberReader::~ZipMemberReader() = default;

// Ownership of fd moves along the way: it is closed by hand until zip_fdopen succeeds or a
// PatchingFileSource takes it over. System failures start with "open" or "read", never with "zip:
// ", so callers can tell them apart.
Result<ZipArchive> ZipArchive::openFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("open " + path + ": " + systemReason(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // st was zeroed, so a failed fstat does not look like a directory and errno is used. It is
    // saved first because close may change it.
    int saved = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return fail("read " + path + ": " + systemReason(saved));
  }
  // libzip would take an empty file for an empty archive; it holds no
  // end-of-central-directory record, so it is no zip.
  if (st.st_size == 0) {
    ::close(fd);
    return fail(zipErrorText(ZIP_ER_NOZIP));
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::vector<std::uint64_t> flagBytes = misflaggedNameFlagBytes(
      [fd, size](std::uint64_t offset, std::uint64_t length) -> std::optional<std::string> {
        // Written as a subtraction so that offset + length cannot overflow: with size 100 and
        // offset 90, a length of 20 exceeds the remaining 10 and gives none.
        if (offset > size || length > size - offset) return std::nullopt;
        std::string out(static_cast<std::size_t>(length), '\0');
        std::size_t done = 0;
        while (done < out.size()) {
          // pread may return fewer bytes than asked, hence the loop; it also leaves the
          // descriptor's own file offset untouched for zip_fdopen.
          ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return std::nullopt;
          done += static_cast<std::size_t>(n);
        }
        return out;
      },
      size);
  auto handle = std::make_unique<Handle>();
  if (flagBytes.empty()) {
    int code = 0;
    handle->archive = zip_fdopen(fd, ZIP_RDONLY, &code);
    if (handle->archive == nullptr) {
      ::close(fd);  // zip_fdopen closes fd only on success
      return fail(zipErrorText(code));
    }
    return ZipArchive(std::move(handle));
  }
  zip_error_t error;
  zip_error_init(&error);
  auto* state = new PatchingFileSource{fd, size, std::move(flagBytes), 0, {}};
  // Has to come before libzip or the destructor can touch the error.
  zip_error_init(&state->error);
  zip_source_t* source = zip_source_function_create(&PatchingFileSource::callback, state, &error);
  if (source == nullptr) {
    delete state;  // closes fd
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return fail(text);
  }
  // On success the archive owns the source, and discarding the archive frees it together with
  // state and fd. On failure the source still belongs to this function.
  handle->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (handle->archive == nullptr) {
    zip_source_free(source);  // frees state, which closes fd
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return fail(text);
  }
  zip_error_fini(&error);
  return ZipArchive(std::move(handle));
}

Result<ZipArchive> ZipArchive::openBytes(std::string_view bytes) {
  if (bytes.empty()) return fail(zipErrorText(ZIP_ER_NOZIP));
  auto handle = std::make_unique<Handle>();
  std::vector<std::uint64_t> flagBytes = misflaggedNameFlagBytes(
      [bytes](std::uint64_t offset, std::uint64_t length) -> std::optional<std::string> {
        if (offset > bytes.size() || length > bytes.size() - offset) return std::nullopt;
        return std::string(bytes.substr(offset, length));
      },
      bytes.size());
  if (!flagBytes.empty()) {
    // The caller's bytes are const, so the flags are cleared in a private copy. bytes is then
    // pointed at that copy, and moving the shared_ptr into the handle does not move the string
    // itself.
    auto patched = std::make_shared<std::string>(bytes);
    clearNameFlags(patched->data(), 0, patched->size(), flagBytes);
    bytes = *patched;
    handle->patchedBytes = std::move(patched);
  }
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It does not copy it either, so the bytes must last
  // as long as the archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return fail(text);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return fail(text);
  }
  zip_error_fini(&error);
  handle->archive = archive;
  return ZipArchive(std::move(handle));
}

// Adds one entry per index even when a query fails, leaving the defaults in place; skipping one
// would shift later members away from their libzip index.
void ZipArchive::listMembers() {
  zip_int64_t count = zip_get_num_entries(handle_->archive, 0);
  members_.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    ZipMember member;
    zip_stat_t st;
    zip_stat_init(&st);
    // ZIP_FL_ENC_RAW returns the name as stored, without conversion to UTF-8.
    if (zip_stat_index(handle_->archive, index, ZIP_FL_ENC_RAW, &st) == 0) {
      if ((st.valid & ZIP_STAT_NAME) && st.name != nullptr) member.name = st.name;
      if (st.valid & ZIP_STAT_SIZE) member.size = st.size;
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    bool attributeDir = false;
    if (zip_file_get_external_attributes(handle_->archive, index, 0, &opsys, &attributes) == 0) {
      if (opsys == kCreatorUnix || opsys == kCreatorMacOsx) {
        // The upper 16 bits hold the Unix mode, whose file type is the top four bits: 0x41ED0000
        // gives 0x41ED, masked to 0x4000, a directory.
        attributeDir = ((attributes >> 16) & 0xF000) == 0x4000;
      } else if (opsys == kCreatorFat || opsys == kCreatorNtfs || opsys == kCreatorVfat) {
        attributeDir = (attributes & 0x10) != 0;
      }
    }
    member.isDirectory = attributeDir || (!member.name.empty() && member.name.back() == '/');
    members_.push_back(std::move(member));
  }
}

Result<ZipMemberReader> ZipArchive::open(std::size_t index) const {
  zip_file_t* file = zip_fopen_index(handle_->archive, index, 0);
  if (file == nullptr) return fail(zipErrorText(zip_get_error(handle_->archive)));
  auto handle = std::make_unique<ZipMemberReader::Handle>();
  handle->file = file;
  return ZipMemberReader(std::move(handle));
}

Result<std::size_t> ZipMemberReader::read(char* buffer, std::size_t size) {
  zip_int64_t n = zip_fread(handle_->file, buffer, size);
  if (n < 0) return fail(zipErrorText(zip_file_get_error(handle_->file)));
  return static_cast<std::size_t>(n);
}

Result<std::uint64_t> ZipArchive::stream(std::size_t index, const std::function<void(std::string_view)>& sink) const {
  auto reader = open(index);
  if (!reader) return Unexpected(reader.error());
  // Plain new leaves the buffer uninitialised, where make_unique would zero the whole chunk first.
  std::unique_ptr<char[]> buffer(new char[kStreamChunk]);
  std::uint64_t total = 0;
  for (;;) {
    auto n = reader->read(buffer.get(), kStreamChunk);
    if (!n) return Unexpected(n.error());
    if (*n == 0) break;
    // The view is valid only during the call, as the next read overwrites the buffer. sink may
    // have received chunks before a later read fails, so its data counts only once stream has
    // succeeded.
    sink(std::string_view(buffer.get(), *n));
    total += *n;
  }
  return total;
}

Result<std::string> ZipArchive::read(std::size_t index, std::uint64_t maxBytes) const {
  auto reader = open(index);
  if (!reader) return Unexpected(reader.error());
  std::string data;
  // open has succeeded, so index is within members_. The claimed size only steers the reservation;
  // the limit is enforced on the bytes that arrive.
  const std::uint64_t claimed = members_[index].size;
  if (claimed <= maxBytes) data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(claimed, kMaxReserveBytes)));
  char chunk[1 << 16];
  for (;;) {
    auto n = reader->read(chunk, sizeof chunk);
    if (!n) return Unexpected(n.error());
    if (*n == 0) break;
    // Checked before appending, so data never exceeds maxBytes: with a limit of 100 and 90 held, a
    // chunk of 20 fails, while one of 10 still fits.
    if (data.size() + *n > maxBytes) {
      return fail("zip: member larger than " + std::to_string(maxBytes) + " bytes");
    }
    data.append(chunk, *n);
  }
  return data;
}

std::string baseName(std::string_view name) {
  if (name.empty()) return ".";
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  if (name.empty()) return "/";
  // "a/b//" has become "a/b" by now and yields "b"; a name without a slash is returned whole.
  auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return std::string(name);
}

}  // namespace morra::util
