#pragma once
// A stream buffer that writes to a file descriptor (standard output) and
// keeps the first write error: an ostream's own failure state says that a
// write failed, not why.
#include <cstddef>
#include <streambuf>
#include <string>
#include <vector>

namespace morra::util {

class FdOutputBuffer : public std::streambuf {
 public:
  explicit FdOutputBuffer(int fd);
  FdOutputBuffer(const FdOutputBuffer&) = delete;
  FdOutputBuffer& operator=(const FdOutputBuffer&) = delete;
  // Does not flush: finish() does, and reports the outcome.
  ~FdOutputBuffer() override = default;

  // Writes what is buffered; returns the system's error number of the first
  // write that failed (at any time), or 0.
  int finish();

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int sync() override;

 private:
  // Writes bytes whole; false (with error_ set) on the first failure, after
  // which nothing more is written.
  bool writeAll(const char* data, std::size_t length);
  bool drain();

  int fd_;
  int error_ = 0;
  std::vector<char> buffer_;
};

}  // namespace morra::util
