#include "batch/resume.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "util/file.hpp"
#include "util/json_reader.hpp"
#include "util/sha256.hpp"

namespace morra::batch {
namespace {

// The "path" string of a batch line: the line must be one JSON object with
// exactly one member "path" at its top, a string.
class PathOfLine final : public util::JsonEvents {
 public:
  std::optional<std::string> path;

  Result<void> scalar(util::JsonValue& value) override {
    if (depth_ == 0) return fail("no object");
    if (depth_ == 1 && atPath_) {
      atPath_ = false;
      if (value.kind != util::JsonValue::Kind::String) return fail("path is no string");
      path = std::move(value.string);
    }
    return {};
  }
  Result<void> key(std::string& key) override {
    if (depth_ == 1 && key == "path") {
      if (path || atPath_) return fail("two paths");
      atPath_ = true;
    }
    return {};
  }
  Result<void> beginObject() override { return open(); }
  Result<void> beginArray() override {
    if (depth_ == 0) return fail("no object");
    return open();
  }
  Result<void> endObject() override { return close(); }
  Result<void> endArray() override { return close(); }

 private:
  Result<void> open() {
    if (depth_ == 1 && atPath_) return fail("path is no string");
    ++depth_;
    return {};
  }
  Result<void> close() {
    --depth_;
    return {};
  }
  int depth_ = 0;
  bool atPath_ = false;
};

// The bytes of a file, line by line and each line in pieces.
class LineReader {
 public:
  LineReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~LineReader() { ::close(fd_); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Whether another line begins (a byte is left); an error reads "read
  // NAME: reason".
  Result<bool> startLine() {
    lineEnded_ = false;
    lineBytes_ = 0;
    MORRA_TRY(fill());
    return pos_ < size_;
  }
  // The next piece of the current line; empty at its end (the line feed,
  // or the end of the file: then torn() is true).
  std::string_view piece() {
    if (lineEnded_) return {};
    if (pos_ == size_) {
      if (!fill() || pos_ == size_) {
        lineEnded_ = true;
        torn_ = true;
        return {};
      }
    }
    const char* start = buffer_.data() + pos_;
    const void* stop = std::memchr(start, '\n', size_ - pos_);
    const std::size_t take =
        stop != nullptr ? static_cast<std::size_t>(static_cast<const char*>(stop) - start) : size_ - pos_;
    pos_ += take;
    lineBytes_ += take;
    if (stop != nullptr) {
      ++pos_;
      lineEnded_ = true;
    }
    if (take == 0) return piece();  // an empty line, or a piece at the buffer's end
    return {start, take};
  }
  // Reads the rest of the current line, if a parser stopped early.
  void skipLine() {
    while (!piece().empty()) {
    }
  }
  bool torn() const { return torn_; }
  std::size_t lineBytes() const { return lineBytes_; }
  const std::optional<std::string>& error() const { return error_; }

 private:
  Result<void> fill() {
    if (pos_ < size_) return {};
    ssize_t got;
    do {
      got = ::read(fd_, buffer_.data(), buffer_.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      error_ = "read " + name_ + ": " + util::systemReason(errno);
      return fail(*error_);
    }
    pos_ = 0;
    size_ = static_cast<std::size_t>(got);
    return {};
  }

  int fd_;
  std::string name_;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
  std::size_t pos_ = 0;
  std::size_t size_ = 0;
  std::size_t lineBytes_ = 0;
  bool lineEnded_ = false;
  bool torn_ = false;
  std::optional<std::string> error_;
};

}  // namespace

RecordedPaths::Key RecordedPaths::keyOf(std::string_view writtenPath) {
  const std::string digest = util::sha256(writtenPath);
  Key key{};
  std::memcpy(key.data(), digest.data(), key.size());
  return key;
}

Result<RecordedPaths> RecordedPaths::read(const std::string& path, Reading& reading) {
  reading = Reading{};
  RecordedPaths recorded;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return recorded;
    return fail("open " + path + ": " + util::systemReason(errno));
  }
  LineReader lines(fd, path);
  std::size_t number = 0;
  for (;;) {
    auto more = lines.startLine();
    if (!more) return Unexpected(more.error());
    if (!*more) break;
    ++number;
    PathOfLine handler;
    const std::function<std::string_view()> next = [&lines] { return lines.piece(); };
    const Result<void> parsed = util::readJsonEvents(next, util::JsonTrailing::Reject, handler);
    lines.skipLine();
    if (lines.error()) return fail(*lines.error());
    if (lines.torn()) {
      reading.tornLast = true;
      break;
    }
    if (lines.lineBytes() == 0) continue;  // an empty line
    if (!parsed || !handler.path) {
      if (reading.foreign++ == 0) reading.firstForeign = number;
      continue;
    }
    recorded.keys_.push_back(keyOf(*handler.path));
    ++reading.recorded;
  }
  std::sort(recorded.keys_.begin(), recorded.keys_.end());
  recorded.keys_.erase(std::unique(recorded.keys_.begin(), recorded.keys_.end()), recorded.keys_.end());
  return recorded;
}

bool RecordedPaths::contains(std::string_view writtenPath) const {
  return std::binary_search(keys_.begin(), keys_.end(), keyOf(writtenPath));
}

}  // namespace morra::batch
