// The inputs of a batch run: walk order, sidecar pairing, lists, shards and
// the resume file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "batch/inputs.hpp"
#include "batch/resume.hpp"
#include "batch/shard.hpp"
#include "cli/shard_flag.hpp"
#include "support/e2e.hpp"

namespace morra::batch {
namespace {

namespace fs = std::filesystem;

InputOptions inputsOf(std::vector<std::string> paths, std::string list = "", bool nul = false) {
  InputOptions options;
  options.paths = std::move(paths);
  options.listPath = std::move(list);
  options.nulSeparated = nul;
  return options;
}

// "path|kind|tsr|ots" for every input, the sidecars as names.
std::vector<std::string> describe(InputOptions options, std::vector<std::string>* warnings = nullptr) {
  if (warnings != nullptr) options.warn = [warnings](const std::string& text) { warnings->push_back(text); };
  auto source = InputSource::open(std::move(options));
  EXPECT_TRUE(source) << source.error().message;
  std::vector<std::string> out;
  if (!source) return out;
  while (auto input = source->next()) {
    const char* kind = input->kind == InputKind::Zip ? "zip" : input->kind == InputKind::Sidecar ? "sidecar" : "unusable";
    std::string line = input->path + "|" + kind + "|" + input->shardKey;
    if (!input->tsrPath.empty()) line += "|tsr=" + fs::path(input->tsrPath).filename().string();
    if (!input->otsPath.empty()) line += "|ots=" + fs::path(input->otsPath).filename().string();
    if (!input->error.empty()) line += "|" + input->error;
    if (!input->sidecarError.empty()) line += "|" + input->sidecarError;
    out.push_back(line);
  }
  return out;
}

TEST(BatchShard, FnvOfKnownTexts) {
  // The published FNV-1a 64 test values.
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
}

TEST(BatchShard, ParsesIOverNAndRefusesTheRest) {
  auto shard = cli::parseShard("3/4");
  ASSERT_TRUE(shard);
  EXPECT_EQ(shard->index, 3u);
  EXPECT_EQ(shard->count, 4u);
  for (const char* bad : {"4/4", "x", "1", "/4", "1/", "-1/4", "1/0", "0/0", "1/4/5", " 1/4", "1/4 ", "a/b",
                          "99999999999999999999/1"}) {
    SCOPED_TRACE(bad);
    auto refused = cli::parseShard(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Usage);
    EXPECT_EQ(refused.error().message.find("--shard \""), 0u) << refused.error().message;
    EXPECT_NE(refused.error().message.find("\": want I/N with 0 <= I < N"), std::string::npos);
  }
}

// The shards of one count are disjoint and cover every key; a key stays in
// its shard whatever other keys exist.
TEST(BatchShard, DisjointAndCovering) {
  for (std::uint64_t count : {1u, 2u, 3u, 7u}) {
    std::vector<int> owners(500, 0);
    for (std::uint64_t index = 0; index < count; ++index) {
      const Shard shard{index, count};
      for (int i = 0; i < 500; ++i) owners[static_cast<std::size_t>(i)] += shard.keeps("box/capture-" + std::to_string(i) + ".zip");
    }
    for (int owner : owners) EXPECT_EQ(owner, 1) << count << " shards";
  }
}

TEST(BatchWalk, ByteOrderOfPathsWithSidecarsAndOrphans) {
  testing::ScratchDir dir;
  const fs::path root = dir.path() / "archive";
  for (const char* name : {"a.zip", "a.zip.tsr", "a.zip.ots", "a-b.zip", "a0.zip", "a/x.zip", "a/x.zip.ots",
                           "B.ZIP", "B.ZIP.tsr", "c.txt", "lost.zip.tsr", "lost.Zip.OTS", "d/e/f.zip",
                           "d/e.zip", "d/e.zip.tsr", "note.zip.txt", "u.zip", "u.zip.Tsr", "u.zip.OTS", "w.zip",
                           "w.zip.tsr", "w.zip.TSR", "W.zip.ots"}) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name) << "x";
  }
  fs::create_directories(root / "empty");
  fs::create_directory_symlink(root / "d", root / "link-dir");
  fs::create_symlink(root / "a.zip", root / "link.zip");
  // A linked sidecar is not followed, and fails its zip; without its zip it
  // is an orphan like any other.
  fs::create_symlink(root / "a0.zip", root / "a0.zip.tsr");
  fs::create_symlink(root / "a.zip.tsr", root / "gone.zip.ots");
  const std::string top = root.string();
  EXPECT_EQ(describe(inputsOf({top})),
            (std::vector<std::string>{
                top + "/B.ZIP|zip|B.ZIP|tsr=B.ZIP.tsr",
                top + "/W.zip.ots|sidecar|W.zip.ots",
                top + "/a-b.zip|zip|a-b.zip",
                top + "/a.zip|zip|a.zip|tsr=a.zip.tsr|ots=a.zip.ots",
                top + "/a/x.zip|zip|a/x.zip|ots=x.zip.ots",
                top + "/a0.zip|zip|a0.zip|sidecar " + top + "/a0.zip.tsr: a symbolic link, not followed",
                top + "/d/e.zip|zip|d/e.zip|tsr=e.zip.tsr",
                top + "/d/e/f.zip|zip|d/e/f.zip",
                top + "/gone.zip.ots|sidecar|gone.zip.ots",
                top + "/lost.Zip.OTS|sidecar|lost.Zip.OTS",
                top + "/lost.zip.tsr|sidecar|lost.zip.tsr",
                top + "/u.zip|zip|u.zip|tsr=u.zip.Tsr|ots=u.zip.OTS",
                top + "/w.zip|zip|w.zip|sidecars " + top + "/w.zip.TSR and " + top + "/w.zip.tsr: two tokens for one zip",
            }));
  // A trailing slash on the PATH does not double; the keys stay relative.
  auto withSlash = describe(inputsOf({top + "/"}));
  ASSERT_EQ(withSlash.size(), 13u);
  EXPECT_EQ(withSlash[0], top + "/B.ZIP|zip|B.ZIP|tsr=B.ZIP.tsr");
}

TEST(BatchWalk, GivenPathsAndListEntries) {
  testing::ScratchDir dir;
  const std::string x = dir.write("x.zip", "x");
  dir.write("x.zip.ots", "p");
  dir.write("x.zip.TSR", "t");
  const std::string orphan = dir.write("y.zip.tsr", "t");
  const std::string two = dir.write("two.zip", "x");
  dir.write("two.zip.ots", "p");
  dir.write("two.zip.otS", "p");
  const std::string dangling = dir.write("dangling.zip", "x");
  fs::create_symlink(dir.path() / "nothing", dangling + ".tsr");
  // A sidecar given stands for its zip, in whatever letter case it is given.
  const std::string list = dir.write("list", x + "\n\n" + x + ".ots\n" + orphan + "\n" + dir.path().string() +
                                                 "/gone.zip\nbad-\xff.zip\n" + x + ".TSR\n" + two + "\n" + dangling + "\n");
  std::vector<std::string> warnings;
  const std::string sidecars = "|tsr=x.zip.TSR|ots=x.zip.ots";
  EXPECT_EQ(describe(inputsOf({x}, list), &warnings),
            (std::vector<std::string>{
                x + "|zip|" + x + sidecars,
                x + "|zip|" + x + sidecars,
                x + "|zip|" + x + sidecars,
                orphan + "|sidecar|" + orphan,
                dir.path().string() + "/gone.zip|zip|" + dir.path().string() + "/gone.zip",
                "bad-\xff.zip|unusable|bad-\xff.zip|path is not valid UTF-8",
                x + "|zip|" + x + sidecars,
                two + "|zip|" + two + "|sidecars " + two + ".otS and " + two + ".ots: two proofs for one zip",
                dangling + "|zip|" + dangling + "|tsr=dangling.zip.tsr",
            }));
  EXPECT_EQ(warnings, (std::vector<std::string>{list + ": entry 2: empty, skipped"}));
}

TEST(BatchWalk, NulSeparatedListWithoutFinalSeparatorAndOverlongEntry) {
  testing::ScratchDir dir;
  const std::string list = dir.write("list", std::string("a.zip\0b.zip\0", 12) + std::string(kMaxListEntryBytes + 1, 'x') +
                                                 std::string("\0c\nd.zip", 8));
  std::vector<std::string> warnings;
  EXPECT_EQ(describe(inputsOf({}, list, true), &warnings),
            (std::vector<std::string>{"a.zip|zip|a.zip", "b.zip|zip|b.zip", "c\nd.zip|zip|c\nd.zip"}));
  EXPECT_EQ(warnings, (std::vector<std::string>{list + ": entry 3: longer than 65536 bytes, skipped"}));
}

TEST(BatchWalk, UnreadableFolderIsAnInputAndTheWalkGoesOn) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  testing::ScratchDir dir;
  const fs::path root = dir.path() / "archive";
  fs::create_directories(root / "closed");
  std::ofstream(root / "closed" / "in.zip") << "x";
  std::ofstream(root / "z.zip") << "x";
  ::chmod((root / "closed").c_str(), 0);
  auto found = describe(inputsOf({root.string()}));
  ::chmod((root / "closed").c_str(), 0755);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], root.string() + "/closed|unusable|closed/|open " + root.string() + "/closed: permission denied");
  EXPECT_EQ(found[1], root.string() + "/z.zip|zip|z.zip");
}

TEST(BatchWalk, FifoAndMissingListAreNoHang) {
  testing::ScratchDir dir;
  const fs::path fifo = dir.path() / "pipe.zip";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The walk names the FIFO without opening it; the check reports it.
  EXPECT_EQ(describe(inputsOf({dir.path().string()})),
            (std::vector<std::string>{fifo.string() + "|zip|pipe.zip"}));
  auto missing = InputSource::open(inputsOf({}, dir.path().string() + "/no-list"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "open " + dir.path().string() + "/no-list: no such file or directory");
}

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
