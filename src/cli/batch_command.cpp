// The batch command: every input of an archive checked as verify checks it,
// on several threads, one JSON line per input in input order, and a summary
// on standard error.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <optional>
#include <ostream>

#include "batch/inputs.hpp"
#include "batch/resume.hpp"
#include "batch/run.hpp"
#include "cli/commands.hpp"
#include "cli/evidence_flags.hpp"
#include "cli/flags.hpp"
#include "cli/progress.hpp"
#include "cli/shard_flag.hpp"
#include "util/quote.hpp"

namespace morra::cli {
namespace {

constexpr const char* kBatchUsageLine =
    "usage: morra-verify batch [--jobs N] [--shard I/N] [--resume <out.jsonl>] [--from <list> [--null]] "
    "[--tsa-root <root.pem>] [--require-pinned-tsa] [--trusted-lists <dir>] [--lotl-signer <cert>] "
    "[--require-qualified] [--at-token-time] [--ots-require-bitcoin] "
    "[--btc-headers <file>] [--btc-block <h:root>] [--btc-chain <file>] [--btc-checkpoint <h:hash>] "
    "[--btc-min-depth <n>] [<path>...]\n";

// More threads than this are refused: each holds an input in work.
constexpr std::uint64_t kMaxJobs = 256;

// The CPUs this process may run on.
std::uint64_t usableCpus() {
  // CPU affinity is asked for, not the number of CPUs in the machine, so a run confined with
  // taskset or a cpuset does not start threads that have to share its CPUs. A call that fails
  // gives one thread, which is slow but still works.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<std::uint64_t>(count) : 1;
}

// Holds the flag values as typed. Numbers and the shard stay text until parsing is over, so a bad
// value can be quoted back in its error message; an empty string means the flag was not given.
struct BatchFlags {
  EvidenceFlags evidence;
  std::string jobs;
  std::string shard;
  std::string resume;
  std::string from;
  bool nulSeparated = false;
};

// Whether the file at path is the one standard output writes to.
bool isStandardOutput(const std::string& path) {
  struct stat file {}, out {};
  return ::stat(path.c_str(), &file) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && file.st_dev == out.st_dev &&
         file.st_ino == out.st_ino;
}

// The inputs that the earlier output at path (--resume) recorded, with a
// warning about its lines that are no batch line. When standard output
// appends to that file and its last line is torn, the torn line is ended
// here, so that the lines of this run start lines of their own. None once an
// error was written, or when that line feed could not be written.
std::optional<batch::RecordedPaths> readRecorded(const std::string& path, Io io) {
  batch::RecordedPaths::Reading reading;
  auto read = batch::RecordedPaths::read(path, reading);
  if (!read) {
    io.err << "error: " << read.error().message << "\n";
    return std::nullopt;
  }
  if (reading.foreign > 0) {
    io.err << "warning: " << path << ": " << reading.foreign
           << " line(s) that are no batch line ignored (the first is line " << reading.firstForeign << ")\n";
  }
  if (reading.tornLast && isStandardOutput(path)) {
    io.out << "\n";
    io.out.flush();
    if (!io.out) return std::nullopt;
  }
  return std::move(*read);
}

void addBatchFlags(FlagSet& flags, BatchFlags& options) {
  flags.addText("jobs", &options.jobs, "verify `N` inputs at once (default: the CPUs this process may use)");
  flags.addText("shard", &options.shard,
                "keep only the inputs whose path hashes (FNV-1a 64) to `I/N`: I modulo N");
  flags.addText("resume", &options.resume,
                "skip the inputs already recorded in `out.jsonl`, an earlier output of this run");
  flags.addText("from", &options.from, "read the inputs from `list`, one path per line (- for standard input)");
  flags.addSwitch("null", &options.nulSeparated, "the -from list ends each path with a NUL byte instead of a line feed");
  addEvidenceFlags(flags, options.evidence, EvidenceCommand::Batch);
}

// How many inputs are checked at once, and which of them.
struct RunShape {
  std::uint64_t jobs = 1;
  batch::Shard shard;
};

// The shape the flags give; the usage error's message otherwise.
Result<RunShape> runShapeOf(const BatchFlags& options) {
  RunShape shape{.jobs = usableCpus(), .shard = {}};
  if (!options.jobs.empty()) {
    const std::string_view text = options.jobs;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), shape.jobs);
    if (error != std::errc() || end != text.data() + text.size() || shape.jobs == 0 || shape.jobs > kMaxJobs) {
      return fail("-jobs " + util::quote(text) + ": want a number from 1 to " + std::to_string(kMaxJobs));
    }
  }
  if (!options.shard.empty()) {
    auto shard = parseShard(options.shard);
    if (!shard) return Unexpected(shard.error());
    shape.shard = *shard;
  }
  if (options.nulSeparated && options.from.empty()) return fail("flag -null needs -from");
  if (auto misuse = evidenceFlagsMisuse(options.evidence)) return fail(std::move(*misuse));
  return shape;
}

// Checks every input of source, writing each line to standard output as it
// comes (clearing the progress line first on a terminal) and the summary
// to standard error; the command's exit code.
int runAndReport(batch::InputSource& source, const batch::BatchRun& run, Io io) {
  ProgressLine progress(io, true, ProgressLine::Feed::Command);
  // Lines written to the terminal the progress line is drawn on must not
  // start behind it.
  const bool linesOnTerminal = ::isatty(STDOUT_FILENO) == 1;
  auto totals = batch::runBatch(
      source, run,
      [&](std::string_view line) {
        if (linesOnTerminal) clearProgress();
        io.out << line;
        io.out.flush();
        // A failed write stops the run; run() reports the write error.
        return static_cast<bool>(io.out);
      },
      [&](std::uint64_t checked, std::uint64_t taken, std::uint64_t bytes) { progress.inputs(checked, taken, bytes); });
  eraseProgress();
  if (!totals) return kExitError;
  io.err << batch::formatSummary(*totals);
  return totals->allPassed() ? kExitPass : kExitFail;
}

}  // namespace

int cmdBatch(std::span<const std::string> args, Io io) {
  BatchFlags options;
  FlagSet flags;
  addBatchFlags(flags, options);
  const std::string usageText = kBatchUsageLine + flags.listing();
  auto parsed = flags.parse(args);
  if (auto exitCode = exitOnFlagOutcome(parsed, usageText, io)) return *exitCode;
  auto shape = runShapeOf(options);
  if (!shape) {
    io.err << shape.error().message << "\n" << usageText;
    return kExitError;
  }
  if (parsed.positional.empty() && options.from.empty()) {
    io.err << usageText;
    return kExitError;
  }

  // What every input shares, read once before the first.
  auto evidenceOptions = sharedEvidenceOptionsFor(options.evidence);
  if (!evidenceOptions) {
    io.err << "error: " << evidenceOptions.error().message << "\n";
    return kExitError;
  }
  std::optional<batch::RecordedPaths> recorded;
  if (!options.resume.empty()) {
    recorded = readRecorded(options.resume, io);
    if (!recorded) return kExitError;
  }
  auto source = batch::InputSource::open(batch::InputOptions{
      .paths = parsed.positional,
      .listPath = options.from,
      .nulSeparated = options.nulSeparated,
      .warn = [&io](const std::string& text) {
        clearProgress();
        io.err << "warning: " << text << "\n";
      }});
  if (!source) {
    io.err << "error: " << source.error().message << "\n";
    return kExitError;
  }
  const batch::BatchRun run{.jobs = shape->jobs,
                            .shard = shape->shard,
                            .recorded = recorded ? &*recorded : nullptr,
                            .evidence = std::move(*evidenceOptions)};
  return runAndReport(*source, run, io);
}

}  // namespace morra::cli
