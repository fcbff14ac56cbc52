#pragma once
// The paths an earlier batch run recorded in its output, so that a run
// started again skips them. Each line of that output is a JSON object with
// a "path" string; a line is recorded only when it is complete: a last line
// without its line feed (a run killed while writing) is left out, and a
// line that is no such object (foreign) is counted and left out.
//
// Memory: 16 bytes per recorded path (the first half of its SHA-256), never
// the paths themselves; a line is read in pieces, never held whole.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  // (a first run). Errors: "open PATH: reason", "read PATH: reason".
  static Result<RecordedPaths> read(const std::string& path, Reading& reading);

  // Whether a line recorded this path: the text of its "path" member, as
  // the batch output writes it (invalid UTF-8 bytes as U+FFFD).
  bool contains(std::string_view writtenPath) const;

 private:
  using Key = std::array<unsigned char, 16>;
  static Key keyOf(std::string_view writtenPath);
  std::vector<Key> keys_;  // sorted
};

}  // namespace morra::batch
