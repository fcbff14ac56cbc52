#pragma once
// Read-only zip archives on libzip, from a file (random access, never read
// whole) or from bytes in memory. Member names are the raw stored bytes: no
// code-page conversion, no normalisation.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace morra::util {

struct ZipMember {
  std::string name;          // raw stored name
  bool isDirectory = false;  // name ends in "/", or the external attributes mark a directory
  std::uint64_t size = 0;    // uncompressed size as the archive claims it
};

class ZipMemberReader;

class ZipArchive {
 public:
  // Opens the zip file at path. Errors carry the system's or the zip
  // reader's message (without prefix).
  static Result<ZipArchive> openFile(const std::string& path);
  // Opens a zip held in memory; bytes must outlive the archive.
  static Result<ZipArchive> openBytes(std::string_view bytes);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  // The members in central-directory order.
  const std::vector<ZipMember>& members() const { return members_; }

  // Opens a member as a decompressing stream that reports CRC-32 mismatches,
  // unsupported methods and corrupt data as read errors.
  Result<ZipMemberReader> open(std::size_t index) const;

  // Streams every byte of a member to sink; returns the number of bytes.
  Result<std::uint64_t> stream(std::size_t index, const std::function<void(std::string_view)>& sink) const;

  // Reads a whole member. A member that yields more than maxBytes is an error.
  Result<std::string> read(std::size_t index, std::uint64_t maxBytes) const;

 private:
  struct Handle;
  explicit ZipArchive(std::unique_ptr<Handle> handle);
  void listMembers();

  std::unique_ptr<Handle> handle_;
  std::vector<ZipMember> members_;
};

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
  std::unique_ptr<Handle> handle_;
};

// The part of a member name after the last "/", once trailing slashes are
// removed; "." for the empty name and "/" for a name of slashes only.
std::string baseName(std::string_view name);

}  // namespace morra::util
