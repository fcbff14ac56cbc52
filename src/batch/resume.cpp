#include "batch/resume.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "util/file.hpp"
#include "util/hex.hpp"
#include "util/json_reader.hpp"
#include "util/sha256.hpp"
#include "util/utf8.hpp"

namespace morra::batch {
namespace {

// What a batch line says at its top: it must be one JSON object with
// exactly one member "path", a string, and at most one "pathBytes", a
// string of hexadecimal digits.
class LineOfInput final : public util::JsonEvents {
 public:
  std::optional<std::string> path;
  std::optional<std::string> pathBytes;
  bool passed = false;    // "pass": true
  bool hasError = false;  // an "error" member

  Result<void> scalar(util::JsonValue& value) override {
    if (depth_ == 0) return fail("no object");
    if (depth_ == 1) {
      const Member at = std::exchange(at_, Member::Other);
      if (at == Member::Path || at == Member::PathBytes) {
        if (value.kind != util::JsonValue::Kind::String) return fail("path is no string");
        (at == Member::Path ? path : pathBytes) = std::move(value.string);
      } else if (at == Member::Pass) {
        passed = value.kind == util::JsonValue::Kind::Bool && value.boolean;
      }
    }
    return {};
  }
  Result<void> key(std::string& key) override {
    if (depth_ != 1) return {};
    at_ = key == "path" ? Member::Path : key == "pathBytes" ? Member::PathBytes
        : key == "pass" ? Member::Pass : Member::Other;
    if ((at_ == Member::Path && path) || (at_ == Member::PathBytes && pathBytes)) return fail("two paths");
    if (key == "error") hasError = true;
    return {};
  }
  Result<void> beginObject() override { return open(); }
  Result<void> beginArray() override {
    if (depth_ == 0) return fail("no object");
    return open();
  }
  Result<void> endObject() override { return close(); }
  Result<void> endArray() override { return close(); }

  LineOutcome verdict() const {
    if (hasError) return LineOutcome::Unreadable;
    return passed ? LineOutcome::Passed : LineOutcome::Failed;
  }
  // The path's bytes: those of "pathBytes" when it is there (and "path"
  // shows them), else "path" itself. None for a line that is no batch line.
  std::optional<std::string> bytes() const {
    if (!path) return std::nullopt;
    if (!pathBytes) return path;
    auto decoded = util::decodeHex(*pathBytes);
    if (!decoded || util::toValidUtf8(*decoded) != *path) return std::nullopt;
    return decoded;
  }

 private:
  enum class Member { Other, Path, PathBytes, Pass };
  Result<void> open() {
    if (depth_ == 1) {
      const Member at = std::exchange(at_, Member::Other);
      if (at == Member::Path || at == Member::PathBytes) return fail("path is no string");
    }
    ++depth_;
    return {};
  }
  Result<void> close() {
    --depth_;
    return {};
  }
  int depth_ = 0;
  Member at_ = Member::Other;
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

RecordedPaths::Key RecordedPaths::keyOf(std::string_view pathBytes) {
  const std::string digest = util::sha256(pathBytes);
  Key key{};
  std::memcpy(key.data(), digest.data(), key.size());
  return key;
}

Result<RecordedPaths> RecordedPaths::read(const std::string& path, Reading& reading) {
  reading = Reading{};
  RecordedPaths recorded;
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and is
  // then refused like any other file that is not regular.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return recorded;
    return fail("open " + path + ": " + util::systemReason(errno));
  }
  LineReader lines(fd, path);
  struct stat status {};
  if (::fstat(fd, &status) != 0) return fail("read " + path + ": " + util::systemReason(errno));
  if (S_ISDIR(status.st_mode)) return fail("read " + path + ": " + util::systemReason(EISDIR));
  if (!S_ISREG(status.st_mode)) return fail("read " + path + ": not a regular file");
  if (int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::size_t number = 0;
  for (;;) {
    auto more = lines.startLine();
    if (!more) return Unexpected(more.error());
    if (!*more) break;
    ++number;
    LineOfInput handler;
    const std::function<std::string_view()> next = [&lines] { return lines.piece(); };
    const Result<void> parsed = util::readJsonEvents(next, util::JsonTrailing::Reject, handler);
    lines.skipLine();
    if (lines.error()) return fail(*lines.error());
    if (lines.torn()) {
      reading.tornLast = true;
      break;
    }
    if (lines.lineBytes() == 0) continue;  // an empty line
    const std::optional<std::string> bytes = parsed ? handler.bytes() : std::nullopt;
    if (!bytes) {
      if (reading.foreign++ == 0) reading.firstForeign = number;
      continue;
    }
    recorded.records_.push_back(Record{keyOf(*bytes), handler.verdict()});
    ++reading.recorded;
  }
  // One record per key, the worst verdict first among equal keys.
  std::sort(recorded.records_.begin(), recorded.records_.end(), [](const Record& a, const Record& b) {
    return a.key != b.key ? a.key < b.key : a.verdict > b.verdict;
  });
  recorded.records_.erase(std::unique(recorded.records_.begin(), recorded.records_.end(),
                                      [](const Record& a, const Record& b) { return a.key == b.key; }),
                          recorded.records_.end());
  return recorded;
}

std::optional<LineOutcome> RecordedPaths::find(std::string_view pathBytes) const {
  const Key key = keyOf(pathBytes);
  auto hit = std::lower_bound(records_.begin(), records_.end(), key,
                              [](const Record& record, const Key& wanted) { return record.key < wanted; });
  if (hit == records_.end() || hit->key != key) return std::nullopt;
  return hit->verdict;
}

}  // namespace morra::batch
