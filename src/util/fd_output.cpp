/*
 * Gathers stream output in a fixed buffer and hands it to write(2). xsputn copies small pieces in;
 * a full buffer, a flush or a large piece goes through drain to writeAll, which keeps the first
 * error in error_ and refuses later writes. finish drains once more and returns that error.
 */
#include "util/fd_output.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morra::util {
namespace {

// Output is gathered in pieces of this size before each write.
constexpr std::size_t kBufferBytes = 64 << 10;

}  // namespace

FdOutputBuffer::FdOutputBuffer(int fd) : fd_(fd), buffer_(kBufferBytes) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool FdOutputBuffer::writeAll(const char* data, std::size_t length) {
  if (error_ != 0) return false;
  while (length > 0) {
    ssize_t n = ::write(fd_, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO is recorded to keep error_ nonzero.
      error_ = n < 0 ? errno : EIO;
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool FdOutputBuffer::drain() {
  const auto pending = static_cast<std::size_t>(pptr() - pbase());
  // Resetting the pointers leaves the bytes in place for writeAll to read.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return writeAll(buffer_.data(), pending);
}

FdOutputBuffer::int_type FdOutputBuffer::overflow(int_type ch) {
  if (!drain()) return traits_type::eof();
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

std::streamsize FdOutputBuffer::xsputn(const char* data, std::streamsize count) {
  const auto length = static_cast<std::size_t>(count);
  if (length <= static_cast<std::size_t>(epptr() - pptr())) {
    std::memcpy(pptr(), data, length);
    // pbump takes an int; length is at most 65536 here, so it fits.
    pbump(static_cast<int>(length));
    return count;
  }
  // A large piece goes out directly, after what is buffered.
  if (!drain() || !writeAll(data, length)) return 0;
  return count;
}

int FdOutputBuffer::sync() { return drain() ? 0 : -1; }

int FdOutputBuffer::finish() {
  drain();
  return error_;
}

}  // namespace morra::util
