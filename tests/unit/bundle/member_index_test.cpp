// The member index of a bundle or package: one entry per name, manifest.json
// apart, and the members of each kind.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bundle/member_index.hpp"
#include "support/zip_writer.hpp"
#include "zip/zip.hpp"

namespace morra::verify {
namespace {

using testing::buildZip;
using testing::fileEntry;
using testing::ZipEntry;

// One entry per name, sorted; manifest.json apart; package members and the
// other base names in archive order.
TEST(MemberIndex, MembersByNameAndTheKindsOfMembers) {
  // The expected numbers below are places in this list, counted from 0: b.txt is 0, manifest.json
  // 1 and A.txt 9. Inserting or moving an entry shifts them.
  const std::string bytes =
      buildZip({fileEntry("b.txt", "1"), fileEntry("manifest.json", "m1"), fileEntry("a/bundle.zip", "z"),
                fileEntry("c.txt", "2"), testing::directoryEntry("d/"), fileEntry("sub/manifest.json", "m2"),
                fileEntry("x/timestamp.tsr", "t"), fileEntry("\xff", "3"), fileEntry("bundle.zip.ots", "o"),
                fileEntry("A.txt", "4")});
  auto zip = util::ZipArchive::openBytes(bytes);
  ASSERT_TRUE(zip) << zip.error().message;
  const MemberIndex index = MemberIndex::of(*zip);
  std::vector<std::pair<std::string, std::size_t>> byName(index.byName.begin(), index.byName.end());
  // Names sort by unsigned byte, so A.txt comes before a/bundle.zip and "\xff" comes last. The
  // directory d/ keeps an entry, and sub/manifest.json stays in because only the exact top-level
  // name is set apart.
  EXPECT_EQ(byName, (std::vector<std::pair<std::string, std::size_t>>{
                        {"A.txt", 9}, {"a/bundle.zip", 2}, {"b.txt", 0}, {"bundle.zip.ots", 8},
                        {"c.txt", 3}, {"d/", 4}, {"sub/manifest.json", 5}, {"x/timestamp.tsr", 6}, {"\xff", 7}}));
  EXPECT_EQ(index.manifest, std::optional<std::size_t>(1));
  EXPECT_EQ(index.find("manifest.json"), std::optional<std::size_t>(1));
  EXPECT_EQ(index.find("b.txt"), std::optional<std::size_t>(0));
  EXPECT_EQ(index.find("\xff"), std::optional<std::size_t>(7));
  // Lookup needs the whole exact name: "a.txt" differs from A.txt in case, and "b.tx" is only the
  // start of b.txt.
  EXPECT_EQ(index.find("a.txt"), std::nullopt);
  EXPECT_EQ(index.find("b.tx"), std::nullopt);
  // A place among the sorted names, not in the archive: b.txt is third there, so 2, though find
  // gives 0.
  EXPECT_EQ(index.position("b.txt"), std::optional<std::size_t>(2));
  EXPECT_EQ(index.position("manifest.json"), std::nullopt);
  EXPECT_EQ(index.bundles, std::vector<std::size_t>{2});
  EXPECT_EQ(index.tokens, std::vector<std::size_t>{6});
  EXPECT_EQ(index.proofs, std::vector<std::size_t>{8});
  // Base names with repeats kept, so sub/manifest.json gives a second manifest.json. The directory
  // and the bundle, token and proof members drop out.
  EXPECT_EQ(index.uncovered(*zip),
            (std::vector<std::string>{"b.txt", "manifest.json", "c.txt", "manifest.json", "\xff", "A.txt"}));
}

}  // namespace
}  // namespace morra::verify
