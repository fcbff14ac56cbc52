/*
 * Keeps one status line on a terminal current while a command works. News arrives through the
 * library's observer calls or through inputs(); each stores its numbers and calls draw(), which
 * decides whether enough time has passed to write. The pointer live lets eraseProgress() and
 * clearProgress() reach the renderer from code that does not hold the ProgressLine. The
 * constructor sets that pointer and the destructor resets it, so two lines must not be alive
 * together. The state has no lock, so calls must not overlap.
 */
#include "cli/progress.hpp"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "util/progress.hpp"

namespace morra::cli {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// How long work runs before the line appears: short jobs stay quiet.
constexpr Millis kDefaultDelay{1000};
// The least time between two redraws, so that hashing is not slowed by the
// terminal.
constexpr Millis kRedrawInterval{100};
constexpr const char* kDelayVariable = "MORRA_PROGRESS_DELAY_MS";
constexpr std::string_view kEraseLine = "\r\x1b[K";

// Takes the value only when the whole text is a decimal number. from_chars stops at the first
// other character, so "250ms" falls back to the default, as do an empty value, "-5" and a number
// too large for the type. "0" lets the first news draw at once.
Millis delayFromEnvironment() {
  const char* text = std::getenv(kDelayVariable);
  if (text == nullptr) return kDefaultDelay;
  std::string_view value(text);
  unsigned long millis = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), millis);
  if (error != std::errc() || end != value.data() + value.size() || value.empty()) return kDefaultDelay;
  return Millis(millis);
}

// Divides by 1024 until the value is below 1024 or the units run out: 1536 gives "1.5 KiB" and
// 1048576 gives "1.0 MiB". Amounts beyond TiB stay in TiB.
std::string formatBytes(double bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(static_cast<std::uint64_t>(bytes)) + " B";
  const char* unit = kUnits[0];
  bytes /= 1024;
  for (std::size_t i = 1; i < std::size(kUnits) && bytes >= 1024; ++i) {
    bytes /= 1024;
    unit = kUnits[i];
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", bytes, unit);
  return text;
}

ProgressLine::Renderer* live = nullptr;

}  // namespace

class ProgressLine::Renderer : public util::progress::Observer {
 public:
  Renderer(std::ostream& err, Millis delay) : err_(err), delay_(delay), start_(Clock::now()) {}

  // Restarts the count for the new total but leaves allBytes_ alone, because the speed is taken
  // over the whole run.
  void setTotal(std::uint64_t total) override {
    total_ = total;
    done_ = 0;
    draw();
  }
  void addBytes(std::uint64_t bytes) override {
    done_ += bytes;
    allBytes_ += bytes;
    draw();
  }
  void item(std::size_t number, std::size_t count, std::string_view label) override {
    number_ = number;
    count_ = count;
    label_ = label;
    total_ = 0;
    done_ = 0;
    draw();
  }

  void inputs(std::uint64_t done, std::uint64_t total, std::uint64_t bytes) {
    inputsMode_ = true;
    inputsDone_ = done;
    inputsTotal_ = total;
    allBytes_ = bytes;
    draw();
  }

  void clear() {
    if (drawn_) err_ << kEraseLine << std::flush;
    drawn_ = false;
  }

  // After this draw() returns at once, so late news cannot put text behind a report.
  void erase() {
    clear();
    stopped_ = true;
  }

 private:
  void draw() {
    if (stopped_) return;
    const Clock::time_point now = Clock::now();
    if (now - start_ < delay_) return;
    // The default time point means that nothing was drawn yet, so the first draw waits for the
    // delay alone.
    if (lastDraw_ != Clock::time_point() && now - lastDraw_ < kRedrawInterval) return;
    err_ << '\r' << text(now) << "\x1b[K" << std::flush;
    drawn_ = true;
    lastDraw_ = now;
  }

  std::string text(Clock::time_point now) const {
    if (inputsMode_) return inputsText(now);
    std::string line;
    if (count_ > 0) line = std::string(label_) + " " + std::to_string(number_) + "/" + std::to_string(count_);
    if (done_ > 0 || total_ > 0) {
      if (!line.empty()) line += ", ";
      line += formatBytes(static_cast<double>(done_));
      if (total_ > 0) line += " of " + formatBytes(static_cast<double>(total_));
      line += " checked";
      const double seconds = std::chrono::duration<double>(now - start_).count();
      if (seconds > 0) line += ", " + formatBytes(static_cast<double>(allBytes_) / seconds) + "/s";
    }
    if (line.empty()) line = "working";
    return line;
  }

  // With 20 of 100 inputs done after 10 seconds the rate is 2.0 inputs/s, and the remaining 80
  // give "about 40 s left".
  std::string inputsText(Clock::time_point now) const {
    std::string line = std::to_string(inputsDone_);
    if (inputsTotal_ > 0) line += " of " + std::to_string(inputsTotal_);
    line += " inputs, " + formatBytes(static_cast<double>(allBytes_)) + " checked";
    const double seconds = std::chrono::duration<double>(now - start_).count();
    if (seconds > 0 && inputsDone_ > 0) {
      const double rate = static_cast<double>(inputsDone_) / seconds;
      char text[96];
      std::snprintf(text, sizeof text, ", %.1f inputs/s, %s/s", rate,
                    formatBytes(static_cast<double>(allBytes_) / seconds).c_str());
      line += text;
      // Without this test the unsigned subtraction below would wrap when more inputs are done than
      // the total says.
      if (inputsTotal_ >= inputsDone_ && inputsTotal_ > 0) {
        std::snprintf(text, sizeof text, ", about %.0f s left",
                      static_cast<double>(inputsTotal_ - inputsDone_) / rate);
        line += text;
      }
    }
    return line;
  }

  std::ostream& err_;
  const Millis delay_;
  const Clock::time_point start_;
  Clock::time_point lastDraw_;
  bool drawn_ = false;
  bool stopped_ = false;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t allBytes_ = 0;
  std::size_t number_ = 0;
  std::size_t count_ = 0;
  // A view, not a copy: the text given to item() must stay alive for as long as later draws can
  // show it.
  std::string_view label_;
  bool inputsMode_ = false;
  std::uint64_t inputsDone_ = 0;
  std::uint64_t inputsTotal_ = 0;
};

ProgressLine::ProgressLine(Io io, bool enabled, Feed feed) {
  if (!enabled || &io.err != &std::cerr || ::isatty(STDERR_FILENO) != 1) return;
  renderer_ = std::make_unique<Renderer>(io.err, delayFromEnvironment());
  if (feed == Feed::Library) util::progress::install(renderer_.get());
  live = renderer_.get();
}

// The observer and live are reset here, before the member renderer_ is destroyed, so neither is
// left pointing at a freed object.
ProgressLine::~ProgressLine() {
  if (!renderer_) return;
  renderer_->erase();
  util::progress::install(nullptr);
  live = nullptr;
}

void ProgressLine::inputs(std::uint64_t done, std::uint64_t total, std::uint64_t bytes) {
  if (renderer_) renderer_->inputs(done, total, bytes);
}

void eraseProgress() {
  if (live != nullptr) live->erase();
}

void clearProgress() {
  if (live != nullptr) live->clear();
}

}  // namespace morra::cli
