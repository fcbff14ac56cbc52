#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "util/error.hpp"

namespace morra::util {

// An input file, opened once and read by offset (pread) for as long as any
// reader holds it: every check of one input reads through this descriptor,
// so a path that is replaced (a rename) while the checks run cannot hand a
// second file to a later check. A small file (up to kWholeReadBytes) is read
// whole when it is opened, in one system call, and every read is served from
// those bytes: an archive of small packages would otherwise cost dozens of
// system calls per file. Nothing guards against a writer changing a larger
// file in place while it is read. Read-only; the descriptor is closed with
// the last owner.
class File {
 public:
  static constexpr std::uint64_t kWholeReadBytes = 64 << 10;

  // Opens path without waiting (opening a FIFO would wait for a writer) and
  // accepts only a regular file. Errors: "open PATH: reason" (the system's),
  // "read PATH: is a directory", "read PATH: not a regular file" (a pipe,
  // socket or device).
  static Result<std::shared_ptr<const File>> open(const std::string& path);

  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // The path as the user gave it, for messages.
  const std::string& path() const { return path_; }
  // The size found when the file was opened: the bytes every reader reads.
  std::uint64_t size() const { return size_; }

  // Reads length bytes at offset: 0 when all are there, else the system's
  // error number (EIO for bytes beyond size() or beyond a file that shrank).
  int readAt(std::uint64_t offset, char* out, std::size_t length) const;
  // The whole file. One larger than maxBytes is the error "read PATH: file
  // larger than N bytes", found before anything is read; a read failure is
  // "read PATH: reason".
  Result<std::string> readAll(std::uint64_t maxBytes) const;


 private:
  File(int fd, std::string path, std::uint64_t size) : fd_(fd), path_(std::move(path)), size_(size) {}
  int preadAll(std::uint64_t offset, char* out, std::size_t length) const;
  int fd_;
  std::string path_;
  std::uint64_t size_;
  std::optional<std::string> whole_;  // a small file's bytes, read at opening
};

// Reads a whole regular file, opened as File::open does, with its errors.
Result<std::string> readFile(const std::string& path);
// The same, for a file that cannot be larger than maxBytes: a larger one is
// the error "read PATH: file larger than N bytes", found before it is read.
Result<std::string> readFile(const std::string& path, std::uint64_t maxBytes);

// Whether path names a pipe or a socket: opening one waits for a writer, and
// its bytes cannot be read twice. False when path cannot be examined.
bool isPipeOrSocket(const std::string& path);

// The operating system's text for errno, starting in lower case.
std::string systemReason(int errnoValue);

}  // namespace morra::util
