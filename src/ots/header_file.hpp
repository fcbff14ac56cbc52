#pragma once
// A file of Bitcoin block headers, read one header at a time: binary (80
// bytes each) or text (one header as 160 hex digits per line; blank lines
// and "#" lines skipped). Its bytes are an open file or bytes held in
// memory (HeaderSource), and every pass over them and every lookup is a
// stream of its own from a place, so no header needs to be kept.
#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "ots/block_header.hpp"
#include "util/error.hpp"
#include "util/file.hpp"

namespace morra::verify {

using RawHeader = std::array<unsigned char, kBlockHeaderSize>;

// The headers of a file, one at a time, in the form its first byte shows (a
// hex digit, "#", a blank or a line feed: text). Each header's place in the
// file is its first byte, or the first byte of its line: a reader started
// there in the same form reads it again. The stream is borrowed.
class HeaderReader {
 public:
  HeaderReader(std::istream& in, std::string path);
  // A reader of the same form from a place inside the file.
  HeaderReader(std::istream& in, std::string path, bool text, std::uint64_t offset)
      : in_(*in.rdbuf()), path_(std::move(path)), text_(text), offset_(offset) {}

  bool text() const { return text_; }
  // The place of the header next() returned last.
  std::uint64_t headerStart() const { return headerStart_; }

  // False at the end of the file. Errors: "btc-chain: PATH: size N is not a
  // multiple of 80 bytes", "btc-chain: PATH: line N: not a block header
  // (want 160 hex digits)".
  Result<bool> next(RawHeader& out) { return text_ ? nextLine(out) : nextBinary(out); }

 private:
  Result<bool> nextBinary(RawHeader& out);
  Result<bool> nextLine(RawHeader& out);
  int bump();

  std::streambuf& in_;
  std::string path_;
  bool text_ = false;
  std::uint64_t offset_ = 0;  // bytes consumed
  std::uint64_t line_ = 0;
  std::uint64_t headerStart_ = 0;
};

// The bytes of a header file: an open file, read with pread on its one
// descriptor, or bytes it owns.
class HeaderSource {
 public:
  explicit HeaderSource(std::shared_ptr<const util::File> file) : file_(std::move(file)) {}
  explicit HeaderSource(std::string bytes) : bytes_(std::move(bytes)) {}

  // A stream of the bytes from offset on (none past the end).
  std::unique_ptr<std::istream> open(std::uint64_t offset) const;
  // The read that failed in a stream open() returned, as the error "read
  // btc-chain: read PATH: reason"; none when no read failed (bytes in
  // memory never fail).
  std::optional<Error> readFailure(const std::string& path, const std::istream& in) const;

 private:
  std::shared_ptr<const util::File> file_;  // or
  std::string bytes_;
};

}  // namespace morra::verify
