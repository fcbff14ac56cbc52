// The archive: base names of member names, and stored members opened as
// windows of the one file they lie in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/zip_writer.hpp"
#include "zip/zip.hpp"

namespace morra::util {
namespace {

using testing::buildZip;
using testing::ZipEntry;
using Pairs = std::vector<std::pair<std::string, std::string>>;

struct TextCase {
  std::string input;
  std::string want;
};

TEST(Zip, BaseNameOfMemberNames) {
  const TextCase cases[] = {{"a/b/c.zip", "c.zip"}, {"c.zip", "c.zip"},     {"dir/", "dir"},
                            {"a//", "a"},           {"", "."},              {"/", "/"},
                            {"a\\b.zip", "b.zip"},  {"a/b\\c\\", "c"},       {"\\\\", "/"},
                            {"a\\/b", "b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(baseName(c.input), c.want);
  }
}

TEST(ZipWindows, StoredSpansOpenAsNestedWindowsOfOneFile) {
  const std::string inner = buildZip(Pairs{{"x.txt", "inner data"}});
  // The member ahead of the nested archive puts that archive at index 1, here and in the outer
  // one.
  const std::string middle = buildZip(Pairs{{"pad", "0123456789"}, {"bundle.zip", inner}});
  const std::string outer = buildZip(Pairs{{"first", "abc"}, {"package.zip", middle}});
  // A writable array, since mkstemp replaces the six X characters in place.
  char path[] = "/tmp/morra-zip-window-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes it,
  // so the file is complete before it is opened below.
  std::ofstream(path, std::ios::binary) << outer;

  auto top = ZipArchive::openFile(path);
  ASSERT_TRUE(top) << top.error().message;
  auto middleSpan = top->storedSpan(1);
  ASSERT_TRUE(middleSpan) << middleSpan.error().message;
  ASSERT_TRUE(middleSpan->file);
  EXPECT_EQ(middleSpan->file->path(), path);
  // Offset and length must cut exactly the nested archive out of the outer bytes, without its
  // local header.
  EXPECT_EQ(outer.substr(middleSpan->offset, middleSpan->length), middle);
  auto mid = ZipArchive::openSpan(*middleSpan);
  ASSERT_TRUE(mid) << mid.error().message;
  auto innerSpan = mid->storedSpan(1);
  ASSERT_TRUE(innerSpan);
  EXPECT_EQ(outer.substr(innerSpan->offset, innerSpan->length), inner);  // offsets in the one file
  EXPECT_EQ(innerSpan->file, middleSpan->file);                          // read through its one descriptor
  auto in = ZipArchive::openSpan(*innerSpan);
  ASSERT_TRUE(in) << in.error().message;
  // The limit of 100 is well above the member's 10 bytes, so the whole content comes back.
  auto data = in->read(0, 100);
  ASSERT_TRUE(data) << data.error().message;
  EXPECT_EQ(*data, "inner data");

  // The same from bytes in memory: views, no copies.
  auto memTop = ZipArchive::openBytes(outer);
  ASSERT_TRUE(memTop);
  auto memSpan = memTop->storedSpan(1);
  ASSERT_TRUE(memSpan);
  EXPECT_TRUE(memSpan->inMemory());
  // Comparing addresses, not contents, is what shows that nothing was copied; the offset is the
  // one found through the file.
  EXPECT_EQ(memSpan->bytes.data(), outer.data() + middleSpan->offset);

  // Ranges that do not fit the file, and members that are not stored.
  EXPECT_FALSE(ZipArchive::openFileRange(path, outer.size(), 1));
  // Starting at 1 with the full length ends one byte past the end of the file.
  EXPECT_FALSE(ZipArchive::openFileRange(path, 1, outer.size()));
  // An empty range lies inside the file but has no room for an archive's end record.
  EXPECT_FALSE(ZipArchive::openFileRange(path, 0, 0));
  ::unlink(path);
  ZipEntry deflated{"d", "deflated data"};
  deflated.deflate = true;
  // Kept in a named string because the archive opened from it refers to these bytes.
  const std::string deflatedZip = buildZip({deflated});
  auto withDeflated = ZipArchive::openBytes(deflatedZip);
  ASSERT_TRUE(withDeflated);
  // The archive holds only the compressed form of this member, so no window of it could serve as
  // the content.
  EXPECT_FALSE(withDeflated->storedSpan(0));
}

}  // namespace
}  // namespace morra::util
