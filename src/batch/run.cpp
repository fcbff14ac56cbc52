#include "batch/run.hpp"

#include <chrono>
#include <cstdio>

#include "util/concurrency.hpp"

namespace morra::batch {
namespace {

// Finished lines held while an earlier input is still in work, beyond one
// per job: enough to keep every thread busy behind a slow input, few enough
// that memory stays that of a handful of lines.
constexpr std::size_t kFinishedLinesKept = 16;

// A line the sink refused: it ends forEachOrdered, which emits no later
// line, and runBatch's result.
struct SinkRefused {};

}  // namespace

void Totals::count(LineOutcome outcome) {
  ++inputs;
  switch (outcome) {
    case LineOutcome::Passed: ++passed; break;
    case LineOutcome::Failed: ++failed; break;
    case LineOutcome::Unreadable: ++unreadable; break;
  }
}

bool Totals::allPassed() const { return failed == 0 && unreadable == 0 && !entriesSkipped; }

std::string formatSummary(const Totals& totals) {
  char text[256];
  const double seconds = totals.seconds;
  const double rate = seconds > 0 ? static_cast<double>(totals.inputs - totals.recorded) / seconds : 0;
  const double megabytes = static_cast<double>(totals.bytes) / 1e6;
  std::snprintf(text, sizeof text,
                "batch: %llu inputs: %llu passed, %llu failed, %llu unreadable; %llu bytes in %.2f s: %.1f inputs/s, "
                "%.1f MB/s",
                static_cast<unsigned long long>(totals.inputs), static_cast<unsigned long long>(totals.passed),
                static_cast<unsigned long long>(totals.failed), static_cast<unsigned long long>(totals.unreadable),
                static_cast<unsigned long long>(totals.bytes), seconds, rate,
                seconds > 0 ? megabytes / seconds : 0.0);
  std::string summary = text;
  if (totals.recorded > 0) summary += "; " + std::to_string(totals.recorded) + " already recorded";
  return summary + "\n";
}

std::optional<Totals> runBatch(InputSource& source, const BatchRun& run, const LineSink& sink,
                               const RunProgress& progress) {
  const auto start = std::chrono::steady_clock::now();
  Totals totals;
  std::uint64_t taken = 0, checked = 0;
  bool allTaken = false;
  // The next input this run takes; a recorded one is counted on the way.
  auto next = [&]() -> std::optional<Input> {
    while (auto input = source.next()) {
      if (!run.shard.keeps(input->shardKey)) continue;
      if (run.recorded != nullptr) {
        if (auto outcome = run.recorded->find(input->path)) {
          ++totals.recorded;
          totals.count(*outcome);
          continue;
        }
      }
      ++taken;
      return input;
    }
    allTaken = true;
    return std::nullopt;
  };
  auto emit = [&](Verdict& verdict) {
    if (!sink(verdict.line)) throw SinkRefused();
    ++checked;
    totals.bytes += verdict.bytes;
    totals.count(verdict.outcome);
    progress(checked, allTaken ? taken : 0, totals.bytes);
  };
  try {
    util::forEachOrdered<Input>(
        run.jobs, run.jobs + kFinishedLinesKept, next,
        [&shared = run.evidence](Input& input) { return checkInput(input, shared); }, emit);
  } catch (const SinkRefused&) {
    return std::nullopt;
  }
  totals.entriesSkipped = source.skippedEntries();
  totals.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return totals;
}

}  // namespace morra::batch
