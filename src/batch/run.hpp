#pragma once
// A batch run: the inputs of one source that the shard keeps and an earlier
// output did not record, each checked by checkInput on a pool of threads,
// their lines handed on in input order as they finish; the totals of the
// whole audit, the exit policy, and the summary line.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "batch/inputs.hpp"
#include "batch/resume.hpp"
#include "batch/shard.hpp"
#include "batch/verdict.hpp"
#include "bundle/evidence.hpp"

namespace morra::batch {

// The whole audit: the inputs checked in this run and those an earlier
// output recorded (counted as it recorded them); bytes and seconds are this
// run's.
struct Totals {
  std::uint64_t inputs = 0, passed = 0, failed = 0, unreadable = 0, bytes = 0, recorded = 0;
  // The source skipped an entry that might have named a file
  // (InputSource::skippedEntries).
  bool entriesSkipped = false;
  double seconds = 0;  // the run's wall-clock time

  void count(LineOutcome outcome);
  // The exit policy: the run passes when every input passed and no entry
  // that might have named one was skipped.
  bool allPassed() const;
};

// "batch: N inputs: P passed, F failed, U unreadable; B bytes in S s: R
// inputs/s, M MB/s", then "; K already recorded" when an earlier output
// recorded some, and a line feed. The rates are those of the inputs checked
// in this run.
std::string formatSummary(const Totals& totals);

struct BatchRun {
  std::size_t jobs = 1;  // inputs in work at once, each on a thread of its own
  Shard shard;           // the part of the inputs this run takes
  // The inputs an earlier output recorded (--resume): skipped, and counted as
  // it recorded them. None: nothing is skipped.
  const RecordedPaths* recorded = nullptr;
  // What every input is checked with (checkInput); only read.
  verify::EvidenceOptions evidence;
};

// Takes one finished line (the JSON object and its line feed); false when
// it could not be written, which stops the run.
using LineSink = std::function<bool(std::string_view line)>;
// Called after each line: the inputs checked so far in this run, how many
// it takes (0 until the source is exhausted), and the bytes of those
// checked. It runs on the calling thread, as the sink does.
using RunProgress = std::function<void(std::uint64_t checked, std::uint64_t taken, std::uint64_t bytes)>;

// Runs the inputs of source as run says, handing each line to sink in the
// order the source yields the inputs. Memory is bounded by the jobs and a
// few finished lines, never by the number of inputs. Returns the totals;
// none when sink refused a line (no later line is handed on).
std::optional<Totals> runBatch(InputSource& source, const BatchRun& run, const LineSink& sink,
                               const RunProgress& progress);

}  // namespace morra::batch
