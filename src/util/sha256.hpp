#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/error.hpp"
#include "util/file.hpp"

namespace morra::util {

// Streaming SHA-256 on OpenSSL (which uses the CPU's SHA instructions).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view data);
  // The 32-byte digest; the object must not be updated afterwards.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The 32-byte SHA-256 digest of data.
std::string sha256(std::string_view data);
// The SHA-256 digest of data as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);
// The 32-byte SHA-256 digest of an open file's size() bytes, read by offset
// through its descriptor as a stream (never whole). Errors: "read PATH: reason".
Result<std::string> sha256File(const File& file);
// The same for the file at path, opened as File::open does (with its errors).
Result<std::string> sha256File(const std::string& path);
// The same over length bytes at offset of an open file (a zip stored inside
// it). A range that runs past the end is a read error.
Result<std::string> sha256FileRange(const File& file, std::uint64_t offset, std::uint64_t length);
// The 20-byte SHA-1 digest of data.
std::string sha1(std::string_view data);

}  // namespace morra::util
