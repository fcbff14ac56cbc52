/*
 * Reads block headers one by one from a file or from memory and reports malformed data by its size
 * or line. HeaderSource opens a stream at an offset; HeaderReader works on that stream's buffer
 * directly, picks the form from the first byte and tracks where each header starts, so a later
 * stream can begin there. A failed file read reaches the reader as the end of the data, so the two
 * can only be told apart by asking readFailure about the stream.
 */
#include "ots/header_file.hpp"

#include <algorithm>
#include <span>
#include <spanstream>

namespace morra::verify {
namespace {

// Leaves out the line feed, which ends a line, and is false for EOF, so the loops that skip blanks
// stop at both.
bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of one open file as a stream, read with pread from a place:
// each pass over the file, and each lookup, is a stream of its own over the
// one descriptor.
class FileStreamBuf : public std::streambuf {
 public:
  FileStreamBuf(const util::File& file, std::uint64_t offset) : file_(file), offset_(offset) {}
  // The system's error number of a failed read; 0 when none failed.
  int error() const { return error_; }

 protected:
  int_type underflow() override {
    if (offset_ >= file_.size()) return traits_type::eof();
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), file_.size() - offset_));
    // The error is kept because the reader sees eof either way; offset_ moves only after a good
    // read.
    if (int e = file_.readAt(offset_, buffer_.data(), length); e != 0) {
      error_ = e;
      return traits_type::eof();
    }
    offset_ += length;
    setg(buffer_.data(), buffer_.data(), buffer_.data() + length);
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  const util::File& file_;
  std::array<char, 1 << 16> buffer_{};
  std::uint64_t offset_ = 0;
  int error_ = 0;
};

// A stream that owns its buffer.
class FileStream : public std::istream {
 public:
  // The base is built before buffer_ exists, so it starts with none; rdbuf then sets it and clears
  // the bad state a null buffer causes.
  FileStream(const util::File& file, std::uint64_t offset) : std::istream(nullptr), buffer_(file, offset) {
    rdbuf(&buffer_);
  }
  int error() const { return buffer_.error(); }

 private:
  FileStreamBuf buffer_;
};

}  // namespace

HeaderReader::HeaderReader(std::istream& in, std::string path) : in_(*in.rdbuf()), path_(std::move(path)) {
  // Peeks without consuming, so offset_ stays 0 and the first header is read whole. An empty file
  // counts as binary and ends at once.
  int first = in_.sgetc();
  text_ = first != EOF && (hexValue(first) >= 0 || first == '#' || first == '\n' || isBlank(first));
}

Result<bool> HeaderReader::nextBinary(RawHeader& out) {
  std::streamsize got = in_.sgetn(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
  if (got == 0) return false;
  // A 200-byte file gives two headers, then 40 bytes with offset_ at 160, so the message says size
  // 200.
  if (got != std::streamsize(out.size())) {
    return fail("btc-chain: " + path_ + ": size " + std::to_string(offset_ + std::uint64_t(got)) +
                " is not a multiple of 80 bytes");
  }
  headerStart_ = offset_;
  offset_ += out.size();
  return true;
}

int HeaderReader::bump() {
  int c = in_.sbumpc();
  if (c != EOF) ++offset_;
  return c;
}

Result<bool> HeaderReader::nextLine(RawHeader& out) {
  for (;;) {
    const std::uint64_t lineStart = offset_;
    int c = bump();
    if (c == EOF) return false;
    ++line_;
    while (isBlank(c)) c = bump();
    if (c == '\n' || c == EOF) {
      if (c == EOF) return false;
      continue;
    }
    if (c == '#') {
      while (c != '\n' && c != EOF) c = bump();
      if (c == EOF) return false;
      continue;
    }
    std::size_t digits = 0;
    bool bad = false;
    while (c != '\n' && c != EOF && !isBlank(c)) {
      int value = hexValue(c);
      // A 161st digit stops the loop before it could be written past the end of out.
      if (value < 0 || digits == 2 * out.size()) {
        bad = true;
        break;
      }
      if (digits % 2 == 0) out[digits / 2] = static_cast<unsigned char>(value << 4);
      else out[digits / 2] = static_cast<unsigned char>(out[digits / 2] | value);
      ++digits;
      c = bump();
    }
    while (!bad && isBlank(c)) c = bump();
    if (bad || digits != 2 * out.size() || (c != '\n' && c != EOF)) {
      return fail("btc-chain: " + path_ + ": line " + std::to_string(line_) +
                  ": not a block header (want 160 hex digits)");
    }
    headerStart_ = lineStart;
    return true;
  }
}

std::unique_ptr<std::istream> HeaderSource::open(std::uint64_t offset) const {
  // Either stream borrows the bytes it reads and must not outlive them.
  if (file_) return std::make_unique<FileStream>(*file_, offset);
  const std::size_t from = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
  return std::make_unique<std::ispanstream>(std::span<const char>(bytes_.data() + from, bytes_.size() - from));
}

std::optional<Error> HeaderSource::readFailure(const std::string& path, const std::istream& in) const {
  const auto* file = dynamic_cast<const FileStream*>(&in);
  if (file == nullptr || file->error() == 0) return std::nullopt;
  return Error{"read btc-chain: read " + path + ": " + util::systemReason(file->error())};
}

}  // namespace morra::verify
