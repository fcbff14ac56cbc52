#pragma once
// The progress line of a long command on standard error.
#include <cstdint>
#include <memory>

#include "cli/io.hpp"

namespace morra::cli {

// While alive, shows the progress the library reports (util/progress.hpp) as
// one line on io.err, redrawn in place: a carriage return, the text, and a
// clear to the end of the line. Nothing is drawn before the work has run for
// one second (or MORRA_PROGRESS_DELAY_MS milliseconds), and then at most every
// 100 ms. Active only when enabled (callers pass false in JSON mode), when
// io.err is the process's standard error and when that is a terminal;
// otherwise it does nothing, so pipes, files and tests see no extra byte.
class ProgressLine {
 public:
  // Where the line's news comes from: the library's reports, or the command
  // alone (inputs()), when the library's work runs on several threads and
  // must report nothing.
  enum class Feed { Library, Command };
  ProgressLine(Io io, bool enabled, Feed feed = Feed::Library);
  ~ProgressLine();  // erases the line and removes the observer
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Feed::Command: done inputs of total (0 while the total is unknown) and
  // the bytes of those done: "N of T inputs, X checked, R inputs/s, B/s,
  // about S s left". Does nothing when the line is not active.
  void inputs(std::uint64_t done, std::uint64_t total, std::uint64_t bytes);

  class Renderer;

 private:
  std::unique_ptr<Renderer> renderer_;
};

// Erases the live ProgressLine's line, if one is drawn, and stops drawing.
// Every command that shows progress calls it before it writes its report or
// an error text, so no progress text is left in front of them. Does nothing
// without a ProgressLine.
void eraseProgress();

// Erases the live ProgressLine's line, if one is drawn, for a text written
// while the work goes on; the line is drawn again with the next news, at
// most every 100 ms. Does nothing without a ProgressLine.
void clearProgress();

}  // namespace morra::cli
