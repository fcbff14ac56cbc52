#pragma once
// What libzip still does here, and the texts of its errors that this
// folder's readers give for the same faults. libzip reads the archive's
// directory once more at opening, so that an archive it would refuse (more
// than one disk, counts that disagree between the end records, an extra
// field it cannot parse) is refused here as well; and it reads members of
// the methods this folder does not read itself (bzip2, LZMA, ...), each from
// an archive of that member alone. Not for use outside zip/.
#include <memory>
#include <string>
#include <string_view>

#include "util/error.hpp"
#include "zip/archive_bytes.hpp"
#include "zip/directory.hpp"

namespace morra::util {

// Faults this folder finds itself, in libzip's words.
enum class LibzipText { Inconsistent, Crc, InvalidArgument, MethodNotSupported };
std::string libzipText(LibzipText which);
// A read of the archive that failed with the system's error number: EIO is
// bytes beyond the end.
std::string readErrorText(int code);

// A fault of the archive's bytes: ErrorKind::Malformed.
inline Unexpected malformed(std::string text) { return fail(std::move(text), ErrorKind::Malformed); }

// Opens the archive with libzip and requires its directory to be this one,
// entry for entry (name, sizes, CRC-32, method); libzip's record is dropped
// at once. Names flagged UTF-8 that libzip would refuse are read with the
// flag cleared (misflaggedNameFlagBytes). Errors: libzip's own ("zip: ..."),
// or "zip: Zip archive inconsistent" when the directories differ.
Result<void> crossCheckWithLibzip(const std::shared_ptr<const ArchiveBytes>& bytes, const CentralDirectory& directory);

// A member of another method than stored or deflated, read by libzip from
// its record at the checked offset followed by a directory of it alone, so
// that libzip cannot find another directory to read it by.
class LibzipMember {
 public:
  // Errors: "zip: Compression method not supported" for a member whose
  // sizes do not fit a 32-bit directory; libzip's own otherwise.
  static Result<LibzipMember> open(const std::shared_ptr<const ArchiveBytes>& bytes, const MemberPlace& place,
                                   std::string_view name);
  LibzipMember(LibzipMember&&) noexcept;
  LibzipMember& operator=(LibzipMember&&) noexcept;
  ~LibzipMember();

  // Fills buffer; 0 at the end of the member, or libzip's error.
  Result<std::size_t> read(char* buffer, std::size_t size);

 private:
  struct Handle;
  explicit LibzipMember(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace morra::util
