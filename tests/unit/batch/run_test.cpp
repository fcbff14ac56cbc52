// The batch run loop: lines in input order, the totals, and a sink that
// refuses a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/run.hpp"

namespace morra::batch {
namespace {

// Paths that cannot be opened: each makes an "unreadable" line at once.
InputSource missingInputs(int count) {
  InputOptions options;
  // The index in the path lets a test tell which input a line belongs to; with .zip right behind
  // it, run-1 cannot match run-11.
  for (int i = 0; i < count; ++i) options.paths.push_back("/nonexistent/morra-run-" + std::to_string(i) + ".zip");
  auto source = InputSource::open(std::move(options));
  EXPECT_TRUE(source) << source.error().message;
  return std::move(*source);
}

TEST(BatchRun, LinesInInputOrderAndTheTotals) {
  InputSource source = missingInputs(5);
  BatchRun run;
  // Three jobs share five inputs, so they may finish out of order; the lines must still come in
  // input order.
  run.jobs = 3;
  std::vector<std::string> lines;
  std::uint64_t lastChecked = 0, lastTaken = 0;
  auto totals = runBatch(
      source, run,
      [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
      },
      [&](std::uint64_t checked, std::uint64_t taken, std::uint64_t) {
        // Each call overwrites the values of the one before, so the checks below see the last
        // progress report: five checked, five taken.
        lastChecked = checked;
        lastTaken = taken;
      });
  ASSERT_TRUE(totals);
  ASSERT_EQ(lines.size(), 5u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find("morra-run-" + std::to_string(i) + ".zip"), std::string::npos) << lines[i];
  }
  EXPECT_EQ(totals->inputs, 5u);
  EXPECT_EQ(totals->unreadable, 5u);
  EXPECT_EQ(totals->recorded, 0u);
  EXPECT_FALSE(totals->allPassed());
  EXPECT_EQ(lastChecked, 5u);
  EXPECT_EQ(lastTaken, 5u);
}

TEST(BatchRun, ARefusedLineStopsTheRun) {
  InputSource source = missingInputs(20);
  BatchRun run;
  run.jobs = 2;
  int handed = 0;
  auto totals = runBatch(
      source, run,
      [&](std::string_view) {
        // The first refusal ends the run: with 20 inputs and two jobs the sink is still called
        // once, and runBatch returns an error instead of totals.
        ++handed;
        return false;
      },
      [](std::uint64_t, std::uint64_t, std::uint64_t) {});
  EXPECT_FALSE(totals);
  EXPECT_EQ(handed, 1);
}

}  // namespace
}  // namespace morra::batch
