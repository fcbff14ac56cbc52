// Every zip the evidence pipeline takes as a bundle or a package (and a
// package's bundle.zip) is read again with libarchive, once seekable (the
// central directory first) and once streaming (local headers front to back,
// as from a pipe). Whatever libarchive lists must be what this program's
// reader lists: the same names, the same kinds (file or folder), the same
// bytes; in a package, the same members under the names that carry meaning
// (bundle.zip, timestamp.tsr, bundle.zip.ots), in any folder. A member that
// one reader cannot read proves nothing and is passed over; a libarchive run
// that stops on an error need list only some of the members.
//
// Every such zip is also extracted by libarchive into a scratch folder, as
// bsdtar -x does (its path clean-up, overwriting what is there): every file
// it writes must be a member of ours, under that member's name, holding its
// bytes, and when the extraction met no error every member of ours that
// reads is there.
//
// Built with libFuzzer, a mutator keeps each local header's name that of its
// central record and the CRC-32 of stored members (and of a stored zip inside
// one) right after each mutation, so that changed names and data still reach
// both readers.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/evidence.hpp"
#include "bundle/package.hpp"
#include "zip/inflate.hpp"
#include "zip/zip.hpp"

namespace {

// Members are compared only up to this size once read; a bomb that inflates
// beyond it counts as unreadable for either reader.
constexpr std::size_t kMaxMemberBytes = 8u << 20;

void require(bool holds) {
  if (!holds) std::abort();
}

// One function for each way the readers can disagree, so that a crash names
// it and libFuzzer keeps an input for each.
[[noreturn]] __attribute__((noinline)) void memberUnknownToUs() { std::abort(); }
[[noreturn]] __attribute__((noinline)) void memberListedTwice() { std::abort(); }
[[noreturn]] __attribute__((noinline)) void kindsDiffer() { std::abort(); }
[[noreturn]] __attribute__((noinline)) void bytesDiffer() { std::abort(); }
[[noreturn]] __attribute__((noinline)) void meaningfulNamesDiffer() { std::abort(); }
[[noreturn]] __attribute__((noinline)) void memberMissing() { std::abort(); }
[[noreturn]] __attribute__((noinline)) void extractedFileUnknownToUs() { std::abort(); }
[[noreturn]] __attribute__((noinline)) void extractedBytesDiffer() { std::abort(); }
[[noreturn]] __attribute__((noinline)) void memberNotExtracted() { std::abort(); }

struct Listed {
  std::string name;
  bool folder = false;
  std::optional<std::string> bytes;  // none when the member does not read
};

// libarchive takes "\" in a name for "/", as Windows writers mean it.
std::string slashed(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// The name after the last "/" once trailing slashes are gone.
std::string lastPart(std::string_view name) {
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return std::string(name);
}

std::vector<Listed> ourListing(const morra::util::ZipArchive& zip) {
  std::vector<Listed> out;
  for (std::size_t i = 0; i < zip.members().size(); ++i) {
    const auto& member = zip.members()[i];
    Listed listed{member.name, member.isDirectory, std::nullopt};
    if (!member.isDirectory) {
      if (auto data = zip.read(i, kMaxMemberBytes)) listed.bytes = std::move(*data);
    }
    out.push_back(std::move(listed));
  }
  return out;
}

using ArchivePtr = std::unique_ptr<struct archive, decltype(&archive_read_free)>;

struct Pipe {
  std::string_view bytes;
  bool sent = false;
};

// A reader without a seek callback: the bytes come as from a pipe.
la_ssize_t pipeRead(struct archive*, void* state, const void** buffer) {
  auto* pipe = static_cast<Pipe*>(state);
  if (pipe->sent) return 0;
  pipe->sent = true;
  *buffer = pipe->bytes.data();
  return static_cast<la_ssize_t>(pipe->bytes.size());
}

// What libarchive lists; complete is false when it stopped on an error.
std::vector<Listed> libarchiveListing(std::string_view bytes, bool seekable, bool& complete) {
  ArchivePtr a(archive_read_new(), &archive_read_free);
  require(a != nullptr);
  if (seekable) {
    archive_read_support_format_zip_seekable(a.get());
  } else {
    archive_read_support_format_zip_streamable(a.get());
  }
  Pipe pipe{bytes};
  const int opened = seekable ? archive_read_open_memory(a.get(), bytes.data(), bytes.size())
                              : archive_read_open(a.get(), &pipe, nullptr, &pipeRead, nullptr);
  std::vector<Listed> out;
  complete = false;
  if (opened != ARCHIVE_OK) return out;
  std::vector<char> buffer(64 << 10);
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) {
      complete = true;
      break;
    }
    if (r < ARCHIVE_WARN) break;
    const char* name = archive_entry_pathname(entry);
    Listed listed{name != nullptr ? name : "", archive_entry_filetype(entry) == AE_IFDIR, std::nullopt};
    const bool file = archive_entry_filetype(entry) == AE_IFREG;
    std::string data;
    bool readable = true;
    for (;;) {
      const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
      // A warning at the end (a CRC-32 or a size that does not agree) still
      // leaves the bytes on disk for bsdtar: they count.
      if (n == 0 || n == ARCHIVE_WARN) break;
      if (n < 0 || data.size() + static_cast<std::size_t>(n) > kMaxMemberBytes) {
        readable = false;
        break;
      }
      data.append(buffer.data(), static_cast<std::size_t>(n));
    }
    if (readable && file) listed.bytes = std::move(data);
    if (!file && !listed.folder) listed.name += "\x01(special)";  // no kind this program reads
    out.push_back(std::move(listed));
  }
  return out;
}

// Every member libarchive lists is ours, of the same kind and bytes; with a
// complete listing, every member of ours is listed.
void compareListings(const std::vector<Listed>& ours, const std::vector<Listed>& theirs, bool complete,
                     bool package) {
  std::map<std::string, const Listed*> byName;
  for (const Listed& l : ours) byName.emplace(slashed(l.name), &l);
  std::map<std::string, int> seen;
  for (const Listed& l : theirs) {
    auto it = byName.find(slashed(l.name));
    if (it == byName.end()) memberUnknownToUs();
    const Listed& mine = *it->second;
    if (++seen[it->first] != 1) memberListedTwice();
    if (mine.folder != l.folder) kindsDiffer();
    if (mine.bytes && l.bytes && *mine.bytes != *l.bytes) bytesDiffer();
    if (package) {
      // The member each reader finds under a meaningful base name.
      const std::string ourBase = morra::util::baseName(mine.name), theirBase = lastPart(l.name);
      for (const char* meaningful : {"bundle.zip", "timestamp.tsr", "bundle.zip.ots"}) {
        if ((ourBase == meaningful) != (theirBase == meaningful)) meaningfulNamesDiffer();
      }
    }
  }
  if (complete && seen.size() != byName.size()) memberMissing();
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// The scratch folder extractions go to, made once per process.
const std::string& scratchFolder() {
  static const std::string folder = [] {
    char path[] = "/tmp/morra-zip-extract-XXXXXX";
    require(::mkdtemp(path) != nullptr);
    return std::string(path);
  }();
  return folder;
}

// Empties the scratch folder.
void clearScratch() {
  const std::string& folder = scratchFolder();
  ::nftw(folder.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
  require(::mkdir(folder.c_str(), 0700) == 0);
}

// The scratch folder as the working folder while it lives: libarchive
// writes names relative to it. The fuzzer's own folder comes back after.
class InScratchFolder {
 public:
  InScratchFolder() : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    require(previous_ >= 0 && ::chdir(scratchFolder().c_str()) == 0);
  }
  ~InScratchFolder() {
    require(::fchdir(previous_) == 0);
    ::close(previous_);
  }
  InScratchFolder(const InScratchFolder&) = delete;
  InScratchFolder& operator=(const InScratchFolder&) = delete;

 private:
  int previous_;
};

struct WrittenFile {
  std::string path;  // relative to the scratch folder
  std::string bytes;
};

std::vector<WrittenFile>* walkedFiles = nullptr;

int collectFile(const char* path, const struct stat* st, int type, struct FTW*) {
  if (type != FTW_F || !S_ISREG(st->st_mode)) return 0;
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string& folder = scratchFolder();
  walkedFiles->push_back({std::string(path).substr(folder.size() + 1), std::move(bytes)});
  return 0;
}

// Extracts the zip as bsdtar -x does, into the emptied scratch folder; clean
// is false when libarchive reported an error for any member.
std::vector<WrittenFile> extractWithLibarchive(std::string_view bytes, bool& clean) {
  clearScratch();
  ArchivePtr a(archive_read_new(), &archive_read_free);
  using WriterPtr = std::unique_ptr<struct archive, decltype(&archive_write_free)>;
  WriterPtr disk(archive_write_disk_new(), &archive_write_free);
  require(a != nullptr && disk != nullptr);
  archive_read_support_format_zip_seekable(a.get());
  archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                 ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
  clean = archive_read_open_memory(a.get(), bytes.data(), bytes.size()) == ARCHIVE_OK;
  const InScratchFolder inScratch;
  while (clean) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      clean = false;
      break;
    }
    if (archive_entry_size(entry) > static_cast<la_int64_t>(kMaxMemberBytes)) {
      clean = false;
      continue;
    }
    if (archive_write_header(disk.get(), entry) < ARCHIVE_WARN) {
      clean = false;
      continue;
    }
    const void* block = nullptr;
    std::size_t length = 0;
    la_int64_t offset = 0;
    int data;
    while ((data = archive_read_data_block(a.get(), &block, &length, &offset)) == ARCHIVE_OK) {
      // A bomb is cut short, not written out.
      if (offset < 0 || static_cast<std::uint64_t>(offset) + length > kMaxMemberBytes) {
        data = ARCHIVE_FATAL;
        break;
      }
      if (archive_write_data_block(disk.get(), block, length, offset) < ARCHIVE_WARN) break;
    }
    if (data < ARCHIVE_WARN) clean = false;
    if (archive_write_finish_entry(disk.get()) < ARCHIVE_WARN) clean = false;
  }
  disk.reset();
  std::vector<WrittenFile> files;
  walkedFiles = &files;
  ::nftw(scratchFolder().c_str(), collectFile, 16, FTW_PHYS);
  walkedFiles = nullptr;
  return files;
}

// Every file written is a member of ours under its name, with its bytes;
// after a clean extraction, every member of ours that reads is written.
// libarchive writes a name's "\\" as "/" or keeps it (as it does for names
// from Unix hosts): either path is the member's.
void compareExtraction(const std::vector<Listed>& ours, const std::vector<WrittenFile>& written, bool clean) {
  std::map<std::string, const Listed*> byPath;
  for (const Listed& l : ours) {
    if (l.folder) continue;
    byPath.emplace(l.name, &l);
    byPath.emplace(slashed(l.name), &l);
  }
  std::map<const Listed*, int> onDisk;
  for (const WrittenFile& file : written) {
    auto it = byPath.find(file.path);
    if (it == byPath.end()) extractedFileUnknownToUs();
    if (it->second->bytes && *it->second->bytes != file.bytes) extractedBytesDiffer();
    if (++onDisk[it->second] != 1) memberListedTwice();
  }
  if (!clean) return;
  for (const Listed& l : ours) {
    if (!l.folder && l.bytes && !onDisk.contains(&l)) memberNotExtracted();
  }
}

void compareWithLibarchive(std::string_view bytes, bool package) {
  auto zip = morra::util::ZipArchive::openBytes(bytes);
  if (!zip) return;
  const std::vector<Listed> ours = ourListing(*zip);
  for (const bool seekable : {true, false}) {
    bool complete = false;
    const std::vector<Listed> theirs = libarchiveListing(bytes, seekable, complete);
    compareListings(ours, theirs, complete, package);
  }
  bool clean = false;
  const std::vector<WrittenFile> written = extractWithLibarchive(bytes, clean);
  compareExtraction(ours, written, clean);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morra::verify;
  // Names flagged UTF-8 come out of libarchive as they are stored only in a
  // UTF-8 locale.
  static const bool locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  (void)locale;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Evidence evidence = verifyEvidenceBytes(bytes, EvidenceOptions{});
  if (evidence.fault != EvidenceFault::None) return 0;
  compareWithLibarchive(bytes, evidence.isPackage);
  if (evidence.isPackage) {
    const ExtractedPackage package = ExtractPackage(bytes);
    if (package.isPackage && !package.fault) compareWithLibarchive(package.bundle, false);
  }
  return 0;
}

#ifdef MORRA_LIBFUZZER
namespace {

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t get32(const std::uint8_t* p) { return get16(p) | static_cast<std::uint32_t>(get16(p + 2)) << 16; }
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Gives every local header of the zip in [data, data + size) the name of
// its central record, where the lengths agree, and sets the CRC-32 of every
// stored member to that of its bytes, in the central record, the local
// header (unless a descriptor holds it) and the descriptor; a stored member
// that is itself a zip is mended first.
void mendRecords(std::uint8_t* data, std::size_t size, int depth) {
  if (size < 22) return;
  std::size_t end = size - 22 + 1;
  while (end-- > 0 && get32(data + end) != 0x06054b50) {
    if (size - end > 22 + 0xFFFF) return;
  }
  if (end == static_cast<std::size_t>(-1)) return;
  const std::uint64_t count = get16(data + end + 10), cdOffset = get32(data + end + 16);
  std::uint64_t at = cdOffset;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at + 46 > size || get32(data + at) != 0x02014b50) return;
    const std::uint16_t flags = get16(data + at + 8), method = get16(data + at + 10);
    const std::uint64_t csize = get32(data + at + 20), local = get32(data + at + 42);
    const std::uint16_t nameLength = get16(data + at + 28);
    const std::uint64_t next = at + 46 + nameLength + get16(data + at + 30) + get16(data + at + 32);
    if (next > size) return;
    if (local + 30 + nameLength <= size && get32(data + local) == 0x04034b50 && get16(data + local + 26) == nameLength) {
      std::memmove(data + local + 30, data + at + 46, nameLength);
    }
    if (method == 0 && local + 30 <= size && get32(data + local) == 0x04034b50) {
      const std::uint64_t start = local + 30 + get16(data + local + 26) + get16(data + local + 28);
      if (start <= size && csize <= size - start) {
        if (depth < 1 && csize >= 4 && get32(data + start) == 0x04034b50) {
          mendRecords(data + start, static_cast<std::size_t>(csize), depth + 1);
        }
        const std::uint32_t crc = morra::util::crc32Update(
            0, std::string_view(reinterpret_cast<const char*>(data + start), static_cast<std::size_t>(csize)));
        put32(data + at + 16, crc);
        if ((get16(data + local + 6) & 0x08) == 0 || get32(data + local + 14) != 0) put32(data + local + 14, crc);
        if ((flags & 0x08) != 0) {
          const std::uint64_t d = start + csize;
          if (d + 8 <= size && get32(data + d) == 0x08074b50) {
            put32(data + d + 4, crc);
          } else if (d + 4 <= size) {
            put32(data + d, crc);
          }
        }
      }
    }
    at = next;
  }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, maxSize);
  // Now and then the records stay as the mutation left them.
  if (seed % 8 != 0) mendRecords(data, size, 0);
  return size;
}
#endif
