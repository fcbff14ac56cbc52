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

Result<std::string> readFile(const std::string& path) { return readFile(path, UINT64_MAX); }

Result<std::string> readFile(const std::string& path, std::uint64_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("open " + path + ": " + systemReason(errno));
  const std::string tooLarge = "read " + path + ": file larger than " + std::to_string(maxBytes) + " bytes";
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
      ::close(fd);
      return fail(tooLarge);
    }
    data.reserve(static_cast<size_t>(st.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      return fail("read " + path + ": " + systemReason(saved));
    }
    if (n == 0) break;
    if (static_cast<std::uint64_t>(n) > maxBytes - data.size()) {
      ::close(fd);
      return fail(tooLarge);
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace morra::util
