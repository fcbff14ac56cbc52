#pragma once
// Read-only zip archives, from a file or a range of one (random access, never
// read whole) or from bytes in memory. Opening reads the central directory
// once (directory.hpp) and requires the one layout that every zip reader
// reads alike (layout.hpp), which libzip must read the same way
// (libzip_reader.hpp); members are then read from where that check found
// their data (member_reader.hpp). Member names are the raw stored bytes: no
// code-page conversion, no normalisation.
//
// A deflated member must end exactly at its compressed size and inflate to
// exactly its uncompressed size, and every member must match its CRC-32.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"
#include "util/file.hpp"
#include "zip/directory.hpp"
#include "zip/member_reader.hpp"

namespace morra::util {

struct ZipMember {
  std::string name;          // raw stored name
  // The name ends in "/" or "\\": a folder. (Attributes that mark a folder
  // on another name never open.)
  bool isDirectory = false;
  std::uint64_t size = 0;    // uncompressed size as the archive claims it
};

// Where bytes lie: a range of an open file (read through the same
// descriptor as the archive it came from), or, for an archive opened from
// bytes, a view of those bytes.
struct FileSpan {
  std::shared_ptr<const File> file;  // none for bytes in memory
  std::uint64_t offset = 0;          // of the first byte in the file
  std::uint64_t length = 0;
  std::string_view bytes;  // the bytes themselves when there is no file
  // The CRC-32 the bytes must have: a stored member's (storedSpan). A reader
  // of the span checks it as it reads (readSpan).
  std::optional<std::uint32_t> crc;

  bool inMemory() const { return !file; }
};

// Reads every byte of a span once, in order, handing each chunk to sink with
// its offset in the span; the CRC-32 of the bytes is computed alongside and,
// when the span carries one, must match it: else the error is the one a
// member with a wrong CRC-32 gives ("zip: CRC error"). Read errors are the
// zip reader's too.
Result<void> readSpan(const FileSpan& span, const std::function<void(std::uint64_t at, std::string_view chunk)>& sink);

class ZipArchive {
 public:
  // Opens the zip file at path (File::open: a regular file only). Errors
  // carry File::open's, the system's or the zip reader's message (without
  // prefix).
  static Result<ZipArchive> openFile(const std::string& path);
  // Opens the zip in an open file; every read of the archive, its members
  // and the spans it hands out goes through that file's descriptor, which
  // the archive keeps open.
  static Result<ZipArchive> openFile(std::shared_ptr<const File> file);
  // Opens the zip that is bytes [offset, offset + length) of a file, read in
  // place. Offsets inside the archive count from offset.
  static Result<ZipArchive> openFileRange(const std::string& path, std::uint64_t offset, std::uint64_t length);
  static Result<ZipArchive> openFileRange(std::shared_ptr<const File> file, std::uint64_t offset,
                                          std::uint64_t length);
  // Opens a zip held in memory; bytes must outlive the archive.
  static Result<ZipArchive> openBytes(std::string_view bytes);
  // Opens the zip a span holds: a file range, or bytes in memory (which must
  // outlive the archive). A span from storedSpan() of a file archive gives a
  // window of the same file, however deep the nesting.
  static Result<ZipArchive> openSpan(const FileSpan& span);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  // The members in central-directory order.
  const std::vector<ZipMember>& members() const { return members_; }

  // Opens a member as a decompressing stream that reports CRC-32 mismatches,
  // unsupported methods and corrupt data as read errors.
  Result<ZipMemberReader> open(std::size_t index) const;

  // Streams every byte of a member to sink, on the calling thread; returns
  // the number of bytes. A large stored or deflated member is read and
  // inflated on a second thread meanwhile, through a few fixed buffers.
  Result<std::uint64_t> stream(std::size_t index, const std::function<void(std::string_view)>& sink) const;

  // Reads a whole member. A member that yields more than maxBytes is an error.
  Result<std::string> read(std::size_t index, std::uint64_t maxBytes) const;

  // Where the data of a stored (method 0, unencrypted) member lies, after the
  // local header checks: a range of the underlying file, or a view of the
  // bytes the archive was opened from, carrying the member's CRC-32. Its
  // bytes are not checked here: read the span (readSpan), or read or stream
  // the member. An error for any other member.
  Result<FileSpan> storedSpan(std::size_t index) const;

 private:
  struct Handle;
  explicit ZipArchive(std::unique_ptr<Handle> handle);
  static Result<ZipArchive> openSource(std::unique_ptr<Handle> handle);

  std::unique_ptr<Handle> handle_;
  std::vector<ZipMember> members_;
};

// Whether the reader's error is that the bytes hold no zip at all (no end
// record), as against a zip it refuses.
inline bool holdsNoZip(const Error& error) { return error.kind == ErrorKind::Malformed && error.message == kNoZipText; }

// The member names the central directory of a zip lists, in its order,
// read without the checks that opening makes: for a caller whose own rules
// on names come before the reader's refusal. None when no directory can be
// read.
std::optional<std::vector<std::string>> listedMemberNames(std::shared_ptr<const File> file);
std::optional<std::vector<std::string>> listedMemberNames(std::string_view bytes);

// The part of a member name after the last "/" or "\", once trailing ones
// are removed; "." for the empty name and "/" for a name of them only. A
// backslash separates folders too, as unzip and libarchive read it.
std::string baseName(std::string_view name);

}  // namespace morra::util
