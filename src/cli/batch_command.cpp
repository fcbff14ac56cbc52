// The batch command: every input of an archive checked as verify checks it,
// on several threads, one JSON line per input in input order, and a summary
// on standard error.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <charconv>
#include <cstdio>
#include <ostream>
#include <stdexcept>

#include "batch/inputs.hpp"
#include "batch/resume.hpp"
#include "batch/verdict.hpp"
#include "cli/commands.hpp"
#include "cli/evidence_flags.hpp"
#include "cli/flags.hpp"
#include "cli/progress.hpp"
#include "cli/shard_flag.hpp"
#include "util/concurrency.hpp"
#include "util/quote.hpp"

namespace morra::cli {
namespace {

constexpr const char* kBatchUsageLine =
    "usage: morra-verify batch [--jobs N] [--shard I/N] [--resume <out.jsonl>] [--from <list> [--null]] "
    "[--tsa-root <root.pem>] [--require-pinned-tsa] [--at-token-time] [--ots-require-bitcoin] "
    "[--btc-headers <file>] [--btc-block <h:root>] [--btc-chain <file>] [--btc-checkpoint <h:hash>] "
    "[--btc-min-depth <n>] [<path>...]\n";

// More threads than this are refused: each holds an input in work.
constexpr std::uint64_t kMaxJobs = 256;
// Finished lines held while an earlier input is still in work, beyond one
// per job: enough to keep every thread busy behind a slow input, few enough
// that memory stays that of a handful of lines.
constexpr std::size_t kFinishedLinesKept = 16;

// The CPUs this process may run on.
std::uint64_t usableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<std::uint64_t>(count) : 1;
}

struct BatchFlags {
  EvidenceFlags evidence;
  std::string jobs;
  std::string shard;
  std::string resume;
  std::string from;
  bool nulSeparated = false;
};

// A failed write of a line: the run stops; run() reports the write error.
struct OutputFailed : std::runtime_error {
  OutputFailed() : std::runtime_error("write") {}
};

// The whole audit: the inputs checked in this run and those an earlier
// output recorded (counted as it recorded them); bytes are this run's.
struct Totals {
  std::uint64_t inputs = 0, passed = 0, failed = 0, unreadable = 0, bytes = 0, recorded = 0;

  void count(batch::LineOutcome verdict) {
    ++inputs;
    switch (verdict) {
      case batch::LineOutcome::Passed: ++passed; break;
      case batch::LineOutcome::Failed: ++failed; break;
      case batch::LineOutcome::Unreadable: ++unreadable; break;
    }
  }
};

// Whether the file at path is the one standard output writes to.
bool isStandardOutput(const std::string& path) {
  struct stat file {}, out {};
  return ::stat(path.c_str(), &file) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && file.st_dev == out.st_dev &&
         file.st_ino == out.st_ino;
}

// The rates are those of the inputs checked in this run.
std::string formatSummary(const Totals& totals, double seconds) {
  char text[256];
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

}  // namespace

int cmdBatch(std::span<const std::string> args, Io io) {
  BatchFlags options;
  FlagSet flags;
  flags.addText("jobs", &options.jobs, "verify `N` inputs at once (default: the CPUs this process may use)");
  flags.addText("shard", &options.shard,
                "keep only the inputs whose path hashes (FNV-1a 64) to `I/N`: I modulo N");
  flags.addText("resume", &options.resume,
                "skip the inputs already recorded in `out.jsonl`, an earlier output of this run");
  flags.addText("from", &options.from, "read the inputs from `list`, one path per line (- for standard input)");
  flags.addSwitch("null", &options.nulSeparated, "the -from list ends each path with a NUL byte instead of a line feed");
  flags.addText("tsa-root", &options.evidence.tsaRoot, "PEM/DER trust anchor for every token's TSA cert chain");
  flags.addSwitch("require-pinned-tsa", &options.evidence.requirePinnedTsa,
                  "fail an input unless its TSA chain reaches a root shipped with this binary");
  flags.addSwitch("at-token-time", &options.evidence.atTokenTime,
                  "check the TSA chains at each token's own time instead of now");
  flags.addSwitch("ots-require-bitcoin", &options.evidence.otsRequireBitcoin,
                  "fail an input unless its .ots has at least one bitcoin attestation");
  flags.addText("btc-headers", &options.evidence.btcHeaders,
                "file of trusted `height merkleroot` lines to independently confirm OTS bitcoin attestations");
  flags.addRepeatable("btc-block", &options.evidence.btcBlocks,
                      "height:merkleroot to confirm against the proofs (repeatable)");
  addBTCChainFlags(flags, options.evidence.btcChain, ListingLanguage::English);
  const std::string usageText = kBatchUsageLine + flags.listing();

  auto parsed = flags.parse(args);
  if (auto exitCode = exitOnFlagOutcome(parsed, usageText, io)) return *exitCode;
  auto usageError = [&](const std::string& message) {
    io.err << message << "\n" << usageText;
    return kExitError;
  };
  std::uint64_t jobs = usableCpus();
  if (!options.jobs.empty()) {
    const std::string_view text = options.jobs;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (error != std::errc() || end != text.data() + text.size() || jobs == 0 || jobs > kMaxJobs) {
      return usageError("-jobs " + util::quote(text) + ": want a number from 1 to " + std::to_string(kMaxJobs));
    }
  }
  batch::Shard shard;
  if (!options.shard.empty()) {
    auto parsedShard = parseShard(options.shard);
    if (!parsedShard) return usageError(parsedShard.error().message);
    shard = *parsedShard;
  }
  if (options.nulSeparated && options.from.empty()) return usageError("flag -null needs -from");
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
  batch::RecordedPaths recorded;
  if (!options.resume.empty()) {
    batch::RecordedPaths::Reading reading;
    auto read = batch::RecordedPaths::read(options.resume, reading);
    if (!read) {
      io.err << "error: " << read.error().message << "\n";
      return kExitError;
    }
    recorded = std::move(*read);
    if (reading.foreign > 0) {
      io.err << "warning: " << options.resume << ": " << reading.foreign
             << " line(s) that are no batch line ignored (the first is line " << reading.firstForeign << ")\n";
    }
    // Appending to its own torn output: the torn line ends here, so that the
    // lines of this run start lines of their own.
    if (reading.tornLast && isStandardOutput(options.resume)) {
      io.out << "\n";
      io.out.flush();
      if (!io.out) return kExitError;
    }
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

  const auto start = std::chrono::steady_clock::now();
  ProgressLine progress(io, true, ProgressLine::Feed::Command);
  // Lines written to the terminal the progress line is drawn on must not
  // start behind it.
  const bool linesOnTerminal = ::isatty(STDOUT_FILENO) == 1;
  Totals totals;
  std::uint64_t taken = 0, checked = 0;
  bool allTaken = false;
  try {
    util::forEachOrdered<batch::Input>(
        jobs, jobs + kFinishedLinesKept,
        [&]() -> std::optional<batch::Input> {
          while (auto input = source->next()) {
            if (!shard.keeps(input->shardKey)) continue;
            if (!options.resume.empty()) {
              if (auto verdict = recorded.find(input->path)) {
                ++totals.recorded;
                totals.count(*verdict);
                continue;
              }
            }
            ++taken;
            return input;
          }
          allTaken = true;
          return std::nullopt;
        },
        [&shared = *evidenceOptions](batch::Input& input) { return batch::checkInput(input, shared); },
        [&](batch::Verdict& verdict) {
          if (linesOnTerminal) clearProgress();
          io.out << verdict.line;
          io.out.flush();
          if (!io.out) throw OutputFailed();
          ++checked;
          totals.bytes += verdict.bytes;
          totals.count(verdict.error  ? batch::LineOutcome::Unreadable
                       : verdict.pass ? batch::LineOutcome::Passed
                                      : batch::LineOutcome::Failed);
          progress.inputs(checked, allTaken ? taken : 0, totals.bytes);
        });
  } catch (const OutputFailed&) {
    eraseProgress();
    return kExitError;
  }
  eraseProgress();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  io.err << formatSummary(totals, seconds);
  const bool allPassed = totals.failed == 0 && totals.unreadable == 0 && !source->skippedEntries();
  return allPassed ? kExitPass : kExitFail;
}

}  // namespace morra::cli
