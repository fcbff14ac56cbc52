#include "util/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace morra::util {

std::string systemReason(int errnoValue) {
  std::string reason = std::strerror(errnoValue);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

bool isPipeOrSocket(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

Result<std::shared_ptr<const File>> File::open(const std::string& path) {
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and is
  // then refused like any other file that is not regular.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail("open " + path + ": " + systemReason(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int saved = errno;
    ::close(fd);
    return fail("read " + path + ": " + systemReason(saved));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return fail("read " + path + ": " + systemReason(EISDIR));
    return fail("read " + path + ": not a regular file");
  }
  // Reads of a regular file do not block anyway; the flag is cleared so that
  // nothing depends on it.
  if (int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::shared_ptr<File> file(new File(fd, path, static_cast<std::uint64_t>(st.st_size)));
  // A small file whose reading fails is read again by each reader, which
  // then meets the failure itself.
  if (file->size_ <= kWholeReadBytes) {
    std::string whole(static_cast<std::size_t>(file->size_), '\0');
    if (file->preadAll(0, whole.data(), whole.size()) == 0) file->whole_ = std::move(whole);
  }
  return std::shared_ptr<const File>(std::move(file));
}

File::~File() { ::close(fd_); }

int File::readAt(std::uint64_t offset, char* out, std::size_t length) const {
  if (offset > size_ || length > size_ - offset) return EIO;
  if (whole_) {
    if (length > 0) std::memcpy(out, whole_->data() + offset, length);
    return 0;
  }
  return preadAll(offset, out, length);
}

int File::preadAll(std::uint64_t offset, char* out, std::size_t length) const {
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // the file shrank
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

Result<std::string> File::readAll(std::uint64_t maxBytes) const {
  if (size_ > maxBytes) {
    return fail("read " + path_ + ": file larger than " + std::to_string(maxBytes) + " bytes");
  }
  std::string data(static_cast<std::size_t>(size_), '\0');
  if (int code = readAt(0, data.data(), data.size()); code != 0) return fail("read " + path_ + ": " + systemReason(code));
  return data;
}

Result<std::string> readFile(const std::string& path) { return readFile(path, UINT64_MAX); }

Result<std::string> readFile(const std::string& path, std::uint64_t maxBytes) {
  auto file = File::open(path);
  if (!file) return Unexpected(file.error());
  return (*file)->readAll(maxBytes);
}

}  // namespace morra::util
