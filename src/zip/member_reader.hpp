#pragma once
// One member of an open archive read as a stream: stored and deflated
// members straight from the archive's bytes (deflate on ISA-L), other
// methods through libzip. A read error reports a CRC-32 that does not
// match, an unsupported method, corrupt data, or sizes other than the
// directory's.
#include <cstddef>
#include <memory>
#include <string_view>

#include "util/error.hpp"

namespace morra::util {

struct ArchiveBytes;
struct MemberPlace;

class ZipMemberReader {
 public:
  ZipMemberReader(ZipMemberReader&&) noexcept;
  ZipMemberReader& operator=(ZipMemberReader&&) noexcept;
  ~ZipMemberReader();

  // Fills buffer; 0 at the end of the member, or an error.
  Result<std::size_t> read(char* buffer, std::size_t size);

 private:
  friend class ZipArchive;
  struct Handle;
  explicit ZipMemberReader(std::unique_ptr<Handle> handle);

  // A reader of the member whose data lies at place (its local header
  // checked at opening); name is its stored name, which libzip is given.
  static Result<ZipMemberReader> open(const std::shared_ptr<const ArchiveBytes>& bytes, const MemberPlace& place,
                                      std::string_view name);
  // Whether the member is read here rather than by libzip.
  bool readsDirectly() const;
  // The member's data when it lies in memory (the archive's bytes, or a
  // small member read whole); nullptr otherwise.
  const char* dataInMemory() const;

  std::unique_ptr<Handle> handle_;
};

}  // namespace morra::util
