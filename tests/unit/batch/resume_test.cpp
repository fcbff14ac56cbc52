// The resume file of a batch run: complete lines recorded, their outcomes and
// exact path bytes, and what is no regular file refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "batch/resume.hpp"
#include "support/e2e.hpp"

namespace morra::batch {
namespace {

// Complete lines with a path are recorded; a torn last line is not; lines
// that are no batch line are counted.
TEST(BatchResume, RecordsCompleteLinesOnly) {
  testing::ScratchDir dir;
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> in, out;
    std::size_t recorded, foreign, firstForeign;
    bool torn;
  };
  const std::string big(200000, 'x');  // longer than one piece
  const Case cases[] = {
      {"two lines", "{\"path\":\"a.zip\",\"pass\":true}\n{\"path\":\"b\\u00e9.zip\",\"x\":[1,{\"path\":\"c\"}]}\n",
       {"a.zip", "b\xc3\xa9.zip"}, {"c", "b.zip"}, 2, 0, 0, false},
      {"torn last", "{\"path\":\"a.zip\"}\n{\"path\":\"b.zip\",\"kind\":\"bun", {"a.zip"}, {"b.zip"}, 1, 0, 0, true},
      {"torn after path", "{\"path\":\"a.zip\"}\n{\"path\":\"b.zip\"}", {"a.zip"}, {"b.zip"}, 1, 0, 0, true},
      {"foreign lines", "not json\n{\"manifest\":{}}\n[\"path\"]\n{\"path\":7}\n{\"path\":\"a\",\"path\":\"b\"}\n"
                        "{\"path\":\"ok.zip\"} {}\n\n{\"path\":\"z.zip\"}\n",
       {"z.zip"}, {"a", "b", "ok.zip"}, 1, 6, 1, false},
      {"long line", "{\"path\":\"long.zip\",\"m\":\"" + big + "\"}\n", {"long.zip"}, {}, 1, 0, 0, false},
      {"empty", "", {}, {"a.zip"}, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordedPaths::Reading reading;
    auto recorded = RecordedPaths::read(dir.write("out.jsonl", c.text), reading);
    ASSERT_TRUE(recorded) << recorded.error().message;
    for (const std::string& path : c.in) EXPECT_TRUE(recorded->find(path)) << path;
    for (const std::string& path : c.out) EXPECT_FALSE(recorded->find(path)) << path;
    EXPECT_EQ(reading.recorded, c.recorded);
    EXPECT_EQ(reading.foreign, c.foreign);
    EXPECT_EQ(reading.firstForeign, c.firstForeign);
    EXPECT_EQ(reading.tornLast, c.torn);
  }
  RecordedPaths::Reading reading;
  auto none = RecordedPaths::read(dir.path().string() + "/not-yet.jsonl", reading);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->find("a.zip"));
}

// Each recorded path keeps what its line says; a path is matched on its
// bytes, which "pathBytes" gives when they are not UTF-8.
TEST(BatchResume, RecordsOutcomesAndExactBytes) {
  testing::ScratchDir dir;
  const std::string text =
      "{\"path\":\"p.zip\",\"kind\":\"bundle\",\"pass\":true}\n"
      "{\"path\":\"f.zip\",\"kind\":\"bundle\",\"pass\":false}\n"
      "{\"path\":\"u.zip\",\"kind\":\"unreadable\",\"pass\":false,\"error\":\"x\"}\n"
      "{\"path\":\"q.zip\",\"pass\":\"true\"}\n"
      "{\"path\":\"twice.zip\",\"pass\":true}\n{\"path\":\"twice.zip\",\"pass\":false}\n"
      "{\"path\":\"twice.zip\",\"pass\":true}\n"
      "{\"path\":\"a\\ufffd.zip\",\"pathBytes\":\"61802e7a6970\",\"pass\":false,\"error\":\"e\"}\n"
      "{\"path\":\"b.zip\",\"pathBytes\":\"622e7a6970\",\"pass\":true}\n"    // the bytes are those of path
      "{\"path\":\"c.zip\",\"pathBytes\":\"642e7a6970\",\"pass\":true}\n"    // other bytes: foreign
      "{\"path\":\"d.zip\",\"pathBytes\":\"6x\",\"pass\":true}\n"            // no hex: foreign
      "{\"path\":\"e.zip\",\"pathBytes\":[],\"pass\":true}\n"                  // foreign
      "{\"path\":\"g.zip\",\"pathBytes\":\"\",\"pathBytes\":\"\"}\n";       // foreign
  RecordedPaths::Reading reading;
  auto recorded = RecordedPaths::read(dir.write("out.jsonl", text), reading);
  ASSERT_TRUE(recorded) << recorded.error().message;
  const std::pair<std::string, std::optional<LineOutcome>> cases[] = {
      {"p.zip", LineOutcome::Passed},        {"f.zip", LineOutcome::Failed},
      {"u.zip", LineOutcome::Unreadable},    {"q.zip", LineOutcome::Failed},
      {"twice.zip", LineOutcome::Failed},    {"a\x80.zip", LineOutcome::Unreadable},
      {"a\xef\xbf\xbd.zip", std::nullopt},  {"b.zip", LineOutcome::Passed},
      {"c.zip", std::nullopt},               {"d.zip", std::nullopt},
      {"e.zip", std::nullopt},               {"g.zip", std::nullopt},
  };
  for (const auto& [path, outcome] : cases) EXPECT_EQ(recorded->find(path), outcome) << path;
  EXPECT_EQ(reading.recorded, 9u);
  EXPECT_EQ(reading.foreign, 4u);
  EXPECT_EQ(reading.firstForeign, 10u);
}

// Only a regular file is read, and a FIFO is refused at once, not waited on.
TEST(BatchResume, RefusesWhatIsNoRegularFile) {
  testing::ScratchDir dir;
  const std::string fifo = (dir.path() / "out.jsonl").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  RecordedPaths::Reading reading;
  auto refused = RecordedPaths::read(fifo, reading);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "read " + fifo + ": not a regular file");
  auto folder = RecordedPaths::read(dir.path().string(), reading);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "read " + dir.path().string() + ": is a directory");
}

}  // namespace
}  // namespace morra::batch
