// The inputs of a batch run: walk order, sidecar pairing and lists.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "batch/inputs.hpp"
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
  // The callback keeps a pointer to the caller's vector, which has to outlive the reading loop
  // below; it is filled by the time describe returns.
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
    // A sidecar problem leaves the kind as it is: the line still says zip, with the reason in
    // place of the sidecar names.
    if (!input->sidecarError.empty()) line += "|" + input->sidecarError;
    out.push_back(line);
  }
  return out;
}

// Sorting is on the bytes of the whole path, not folder by folder: '-' (2d), '.' (2e), '/' (2f)
// and '0' (30) put a-b.zip, a.zip, a/x.zip and a0.zip in that order, and capitals come before
// small letters. Suffixes match in any letter case, but the zip's name must match exactly, so
// W.zip.ots is an orphan beside w.zip. The names need a file system that tells letter case apart.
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
  // The empty folder, the links here to a folder and to a zip, and the .txt files give no line in
  // the result.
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
  // Unlike in a walk, a linked sidecar beside a given zip is paired, even when its target is
  // missing.
  const std::string dangling = dir.write("dangling.zip", "x");
  fs::create_symlink(dir.path() / "nothing", dangling + ".tsr");
  // A sidecar given stands for its zip, in whatever letter case it is given.
  const std::string list = dir.write("list", x + "\n\n" + x + ".ots\n" + orphan + "\n" + dir.path().string() +
                                                 "/gone.zip\nbad-\xff.zip\n" + x + ".TSR\n" + two + "\n" + dangling + "\n");
  std::vector<std::string> warnings;
  const std::string sidecars = "|tsr=x.zip.TSR|ots=x.zip.ots";
  // gone.zip does not exist and is still listed as a zip, since naming an input does not check it;
  // the entry with byte ff is refused here for its name alone.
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
  // Explicit lengths keep the NUL bytes, which a plain C string would end at: 12 covers a.zip and
  // b.zip with their separators, 8 the separator and the last name. The long entry is one byte
  // over the limit.
  const std::string list = dir.write("list", std::string("a.zip\0b.zip\0", 12) + std::string(kMaxListEntryBytes + 1, 'x') +
                                                 std::string("\0c\nd.zip", 8));
  std::vector<std::string> warnings;
  // With NUL as separator a newline belongs to the name, and the last entry counts without a
  // separator after it.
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
  // The folder itself stands in for its unseen content, with a slash at the end of its key; in.zip
  // is not reported.
  EXPECT_EQ(found[0], root.string() + "/closed|unusable|closed/|open " + root.string() + "/closed: permission denied");
  EXPECT_EQ(found[1], root.string() + "/z.zip|zip|z.zip");
}

TEST(BatchWalk, FifoAndMissingListAreNoHang) {
  testing::ScratchDir dir;
  const fs::path fifo = dir.path() / "pipe.zip";
  // Opening a FIFO to read blocks until a writer comes, so a walk that opened it would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The walk names the FIFO without opening it; the check reports it.
  EXPECT_EQ(describe(inputsOf({dir.path().string()})),
            (std::vector<std::string>{fifo.string() + "|zip|pipe.zip"}));
  // The list is opened by open itself, so a missing one fails there and not at the first next.
  auto missing = InputSource::open(inputsOf({}, dir.path().string() + "/no-list"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "open " + dir.path().string() + "/no-list: no such file or directory");
}

}  // namespace
}  // namespace morra::batch
