#pragma once
// The inputs an earlier batch run recorded in its output, so that a run
// started again skips them and still counts them. Each line of that output
// is a JSON object with a "path" string (and "pathBytes", the path's bytes
// in hex, when they are not UTF-8); a line is recorded only when it is
// complete: a last line without its line feed (a run killed while writing)
// is left out, and a line that is no such object (foreign) is counted and
// left out.
//
// Memory: 17 bytes per recorded path (the first half of the SHA-256 of its
// bytes, and its verdict), never the paths themselves; a line is read in
// pieces, never held whole.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/verdict.hpp"
#include "util/error.hpp"

namespace morra::batch {

class RecordedPaths {
 public:
  struct Reading {
    std::size_t recorded = 0;   // complete lines with a path
    std::size_t foreign = 0;    // complete lines that are no batch line
    std::size_t firstForeign = 0;  // the 1-based number of the first foreign line
    bool tornLast = false;      // the file ended inside a line
  };

  // Reads the output at path. A file that does not exist records nothing
  // (a first run). Only a regular file is read, and it is opened without
  // waiting (a FIFO would wait for a writer). Errors: "open PATH: reason",
  // "read PATH: reason", "read PATH: is a directory", "read PATH: not a
  // regular file".
  static Result<RecordedPaths> read(const std::string& path, Reading& reading);

  // What the lines that recorded the path with exactly these bytes say: the
  // worst of them (Unreadable, then Failed, then Passed). None when no line
  // did.
  std::optional<LineOutcome> find(std::string_view pathBytes) const;

 private:
  using Key = std::array<unsigned char, 16>;
  struct Record {
    Key key;
    LineOutcome verdict;
  };
  static Key keyOf(std::string_view pathBytes);
  std::vector<Record> records_;  // sorted by key, one per key
};

}  // namespace morra::batch
