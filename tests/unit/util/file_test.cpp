// Whole-file reads and their bounds: a larger file or a device refused
// before it is read, a small file read once at opening.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "support/e2e.hpp"
#include "util/file.hpp"

namespace morra::util {
namespace {

// A bounded read refuses a larger file before reading it, and a device
// (which might never end) before it is read at all.
TEST(ReadFile, BoundedRead) {
  testing::ScratchDir dir;
  const std::string path = dir.write("five", "12345");
  auto atBound = readFile(path, 5);
  ASSERT_TRUE(atBound) << atBound.error().message;
  EXPECT_EQ(*atBound, "12345");
  auto above = readFile(path, 4);
  ASSERT_FALSE(above);
  EXPECT_EQ(above.error().message, "read " + path + ": file larger than 4 bytes");
  auto endless = readFile("/dev/zero", 100000);
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().message, "read /dev/zero: not a regular file");
}

// A small file is read once, at opening: rewritten or cut short in place
// afterwards, it reads as it was. A larger one is read when asked, and a
// cut is then an error, never bytes that are not there.
TEST(File, SmallFilesReadAsOpened) {
  testing::ScratchDir dir;
  struct Case {
    std::uint64_t size;
    bool asOpened;
  } cases[] = {{0, true}, {5, true}, {File::kWholeReadBytes, true}, {File::kWholeReadBytes + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string original(c.size, 'a');
    const std::string path = dir.write("file", original);
    auto file = File::open(path);
    ASSERT_TRUE(file) << file.error().message;
    std::filesystem::resize_file(path, c.size / 2);
    std::string read(c.size, '\0');
    const int code = (*file)->readAt(0, read.data(), read.size());
    if (c.asOpened) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(read, original);
    } else {
      EXPECT_EQ(code, EIO);
    }
    EXPECT_EQ((*file)->readAt(c.size, read.data(), 1), EIO);
  }
}

}  // namespace
}  // namespace morra::util
