// Taking evidence packages apart.
#include <gtest/gtest.h>

#include "bundle/manifest.hpp"
#include "bundle/member_index.hpp"
#include "bundle/package.hpp"
#include "support/bundle_builder.hpp"
#include "support/zip_writer.hpp"
#include "zip/zip.hpp"
#include "zip/zip_layout.hpp"

namespace morra::verify {
namespace {

using testing::buildZip;
using testing::Files;
using testing::ZipEntry;

// Members are stored uncompressed unless deflate is set. Tests that need a wrong CRC set that flag
// on the returned entry.
ZipEntry member(const std::string& name, const std::string& data, bool deflate = false) {
  ZipEntry e;
  e.name = name;
  e.data = data;
  e.deflate = deflate;
  return e;
}

// One entry per name, sorted; manifest.json apart; package members and the
// other base names in archive order.
TEST(MemberIndex, MembersByNameAndTheKindsOfMembers) {
  // Positions count from 0 in this order, directory entry included: b.txt is 0, manifest.json 1,
  // a/bundle.zip 2, and so on to A.txt at 9. The numbers expected below are these positions.
  const std::string bytes =
      buildZip({member("b.txt", "1"), member("manifest.json", "m1"), member("a/bundle.zip", "z"),
                member("c.txt", "2"), testing::directoryEntry("d/"), member("sub/manifest.json", "m2"),
                member("x/timestamp.tsr", "t"), member("\xff", "3"), member("bundle.zip.ots", "o"),
                member("A.txt", "4")});
  auto zip = util::ZipArchive::openBytes(bytes);
  ASSERT_TRUE(zip) << zip.error().message;
  const MemberIndex index = MemberIndex::of(*zip);
  std::vector<std::pair<std::string, std::size_t>> byName(index.byName.begin(), index.byName.end());
  // Names sort by unsigned byte value, so A.txt comes before a/bundle.zip and the name 0xff comes
  // last. The top-level manifest.json is missing here, while sub/manifest.json is an ordinary
  // name.
  EXPECT_EQ(byName, (std::vector<std::pair<std::string, std::size_t>>{
                        {"A.txt", 9}, {"a/bundle.zip", 2}, {"b.txt", 0}, {"bundle.zip.ots", 8},
                        {"c.txt", 3}, {"d/", 4}, {"sub/manifest.json", 5}, {"x/timestamp.tsr", 6}, {"\xff", 7}}));
  EXPECT_EQ(index.manifest, std::optional<std::size_t>(1));
  // The manifest is not in byName, yet find still returns its archive position.
  EXPECT_EQ(index.find("manifest.json"), std::optional<std::size_t>(1));
  EXPECT_EQ(index.find("b.txt"), std::optional<std::size_t>(0));
  EXPECT_EQ(index.find("\xff"), std::optional<std::size_t>(7));
  EXPECT_EQ(index.find("a.txt"), std::nullopt);
  EXPECT_EQ(index.find("b.tx"), std::nullopt);
  // position gives the place within the sorted names, unlike find, which gives the place in the
  // archive: b.txt is third in byName, hence 2, but first in the archive, hence 0. The manifest
  // has no such place.
  EXPECT_EQ(index.position("b.txt"), std::optional<std::size_t>(2));
  EXPECT_EQ(index.position("manifest.json"), std::nullopt);
  EXPECT_EQ(index.bundles, std::vector<std::size_t>{2});
  EXPECT_EQ(index.tokens, std::vector<std::size_t>{6});
  EXPECT_EQ(index.proofs, std::vector<std::size_t>{8});
  // Folders are cut off, so sub/manifest.json shows up as a second manifest.json. The directory
  // entry and the three package members are left out.
  EXPECT_EQ(index.uncovered(*zip),
            (std::vector<std::string>{"b.txt", "manifest.json", "c.txt", "manifest.json", "\xff", "A.txt"}));
}

TEST(ExtractPackage, TakesMembersByBaseNameInAnyFolder) {
  std::string zip = buildZip({member("pkg/bundle.zip", "BUNDLE", true), member("notes/readme.txt", "r"),
                              testing::directoryEntry("extra/"), member("cover.pdf", "c"),
                              member("old/timestamp.tsr", "TOKEN"), member("a/x.txt", "1"),
                              member("b/x.txt", "2"), member("bundle.zip.ots", "")});
  ExtractedPackage p = ExtractPackage(zip);
  ASSERT_TRUE(p.isPackage);
  EXPECT_EQ(p.bundle, "BUNDLE");
  ASSERT_TRUE(p.tsr);
  EXPECT_EQ(*p.tsr, "TOKEN");
  ASSERT_TRUE(p.ots);
  EXPECT_EQ(*p.ots, "");  // present, though empty
  // Base names are not merged: a/x.txt and b/x.txt give two equal entries. The directory entry
  // extra/ gives none.
  EXPECT_EQ(p.uncovered, (std::vector<std::string>{"readme.txt", "cover.pdf", "x.txt", "x.txt"}));
}

// Two members that a reader could take for the one the checks read: no
// package, whichever of them would read.
TEST(ExtractPackage, ShadowedNamesMakeNoPackage) {
  ZipEntry badCrc = member("old/timestamp.tsr", "corrupt");
  // The damaged sidecar can't be read, but its name still clashes with the good one. Ignoring it
  // would let two readers pick different members.
  badCrc.corruptCrc = true;
  struct Case {
    const char* label;
    std::vector<ZipEntry> members;
    // The two names are listed in sorted order, not archive order: old/timestamp.tsr comes first
    // although timestamp.tsr precedes it in the archive.
    const char* fault;
  } cases[] = {
      {"folder", {member("bundle.zip", "first"), member("x/bundle.zip", "second")},
       "zip: members of the same base name: bundle.zip, x/bundle.zip"},
      {"unreadable sidecar", {member("bundle.zip", "B"), member("timestamp.tsr", "T"), badCrc},
       "zip: members of the same base name: old/timestamp.tsr, timestamp.tsr"},
      {"proof", {member("a/bundle.zip.ots", "1"), member("bundle.zip", "B"), member("b/bundle.zip.ots", "2")},
       "zip: members of the same base name: a/bundle.zip.ots, b/bundle.zip.ots"},
      {"case", {member("bundle.zip", "B"), member("BUNDLE.ZIP", "F")},
       "zip: member names differ only in case: BUNDLE.ZIP, bundle.zip"},
      {"case of another member", {member("bundle.zip", "B"), member("Notes.txt", "1"), member("notes.txt", "2")},
       "zip: member names differ only in case: Notes.txt, notes.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string bytes = buildZip(c.members);
    auto zip = util::ZipArchive::openBytes(bytes);
    // The archive must open even with the corrupt member in it, so the refusal below comes from
    // the names and not from a failed open.
    ASSERT_TRUE(zip) << zip.error().message;
    EXPECT_EQ(packageNameFault(*zip), std::optional<std::string>(c.fault));
    EXPECT_FALSE(ExtractPackage(bytes).isPackage);
  }
  // Members of other base names may repeat in folders.
  auto sound = util::ZipArchive::openBytes(buildZip(Files{{"bundle.zip", "B"}, {"a/x", "1"}, {"b/x", "2"}}));
  ASSERT_TRUE(sound);
  EXPECT_EQ(packageNameFault(*sound), std::nullopt);
}

TEST(ExtractPackage, NoPackage) {
  // A bundle that fails its CRC leaves nothing to check, so the timestamp beside it doesn't make a
  // package.
  ZipEntry badBundle = member("bundle.zip", "B");
  badBundle.corruptCrc = true;
  const std::string cases[] = {
      "",
      "not a zip",
      testing::buildBundle({{"page.html", "x"}}),
      buildZip({badBundle, member("timestamp.tsr", "T")}),
      buildZip(Files{{"bundle.zip.bak", "B"}, {"timestamp.tsr", "T"}}),
      // A member named exactly manifest.json makes a bare bundle, whatever
      // else it holds: one that captured a file named bundle.zip included.
      testing::buildBundle({{"files/bundle.zip", testing::buildBundle({{"a", "b"}})}}),
      buildZip(Files{{"bundle.zip", testing::buildBundle({{"a", "b"}})}, {"manifest.json", "{}"}}),
  };
  for (const std::string& zip : cases) {
    ExtractedPackage p = ExtractPackage(zip);
    // A refusal must also leave the other fields empty, so nothing of a half-read archive reaches
    // the caller.
    EXPECT_FALSE(p.isPackage);
    EXPECT_TRUE(p.bundle.empty());
    EXPECT_FALSE(p.tsr);
    EXPECT_TRUE(p.uncovered.empty());
  }
  // Only the exact top-level name marks a bundle.
  const std::string nested = buildZip(Files{{"bundle.zip", "B"}, {"x/manifest.json", "{}"}});
  EXPECT_TRUE(ExtractPackage(nested).isPackage);
  const std::string emptyBundle = buildZip(Files{{"bundle.zip", ""}});
  ExtractedPackage empty = ExtractPackage(emptyBundle);
  EXPECT_TRUE(empty.isPackage);  // zero bytes still make a package
}

// Members are inflated into memory only up to the bound; a stored bundle is
// viewed in place and needs none.
TEST(ExtractPackage, MembersAboveTheBoundAreUnreadable) {
  const std::string atBound(10, 'a'), aboveBound(11, 'b');
  // With a bound of 10, the stored bundle of 11 bytes is still returned, the deflated token of 11
  // bytes counts as absent, and the deflated proof of exactly 10 bytes is read. An unreadable
  // sidecar doesn't undo the package.
  const std::string sidecars = buildZip({member("bundle.zip", aboveBound), member("timestamp.tsr", aboveBound, true),
                                         member("bundle.zip.ots", atBound, true)});
  ExtractedPackage p = ExtractPackage(sidecars, 10);
  ASSERT_TRUE(p.isPackage);
  EXPECT_EQ(p.bundle, aboveBound);
  EXPECT_FALSE(p.tsr);
  ASSERT_TRUE(p.ots);
  EXPECT_EQ(*p.ots, atBound);

  // The same 11 bytes, now deflated, must be inflated to be read: a bound of 10 refuses the whole
  // package and a bound of 11 accepts it.
  const std::string inflated = buildZip({member("bundle.zip", aboveBound, true)});
  EXPECT_FALSE(ExtractPackage(inflated, 10).isPackage);
  EXPECT_TRUE(ExtractPackage(inflated, 11).isPackage);
}

}  // namespace
}  // namespace morra::verify

namespace morra::util {
namespace {

TEST(StoredMemberData, ViewsStoredMembersInPlace) {
  std::vector<testing::ZipEntry> members(3);
  members[0].name = "a.txt";
  members[0].data = "first";
  members[1].name = "bundle.zip";
  members[1].data = std::string(1000, 'b');
  members[2].name = "deflated";
  members[2].data = "zzzz";
  members[2].deflate = true;
  std::string zip = testing::buildZip(members);
  auto view = storedMemberData(zip, 1);
  ASSERT_TRUE(view);
  EXPECT_EQ(*view, members[1].data);
  // The view must start and end within the archive's own buffer, which proves that the data was
  // not copied. It is therefore valid only while that string lives unchanged.
  EXPECT_GE(view->data(), zip.data());
  EXPECT_LE(view->data() + view->size(), zip.data() + zip.size());
  EXPECT_FALSE(storedMemberData(zip, 2));  // compressed
  EXPECT_FALSE(storedMemberData(zip, 3));  // no such member
  // Cuts of 0, 7, 14 and more bytes remove the end of the archive, where a ZIP keeps its central
  // directory. The result is dropped because what counts here is which bytes get read.
  for (std::size_t cut = 0; cut < zip.size(); cut += 7) {
    storedMemberData(std::string_view(zip).substr(0, cut), 1);  // must not read out of bounds
  }

}

}  // namespace
}  // namespace morra::util

namespace morra::verify {
namespace {

// Some writers flag every name beyond printable ASCII as UTF-8, control bytes
// and invalid sequences included; such archives still read, with raw names.
TEST(MisflaggedNames, ReadInMemoryAndAsPackageMembers) {
  // Valid UTF-8 followed by an escape sequence and a line break. The byte 0xff in the next name
  // can't occur in UTF-8 at all.
  const std::string hostile = "caf\xc3\xa9\x1b[2K\r\n.txt";
  const std::string invalid = "bad\xff.txt";
  std::vector<testing::ZipEntry> members(3);
  members[0].name = "manifest.json";
  // The manifest lists the first name with its control bytes, so the artifact passes only if the
  // archive yields exactly the same bytes. The second name is not listed and must turn up as an
  // extra file.
  members[0].data = testing::manifestFor({{hostile, "x"}});
  members[1].name = hostile;
  members[1].data = "x";
  members[1].utf8Flag = true;
  members[2].name = invalid;
  members[2].utf8Flag = true;
  members[2].deflate = true;
  const std::string bundle = testing::buildZip(members);
  auto result = VerifyBundleZipBytes(bundle);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->Artifacts.size(), 1u);
  EXPECT_TRUE(result->Artifacts[0].Pass);
  EXPECT_EQ(result->ExtraFiles, std::vector<std::string>{invalid});

  // The same bundle now goes into a package, beside a member with the invalid name in a folder.
  // The folder is dropped from the uncovered list and the raw byte kept.
  std::vector<testing::ZipEntry> outer(2);
  outer[0].name = "pkg/bundle.zip";
  outer[0].data = bundle;
  outer[1].name = "n/" + invalid;
  outer[1].utf8Flag = true;
  const std::string package = testing::buildZip(outer);
  ExtractedPackage p = ExtractPackage(package);
  ASSERT_TRUE(p.isPackage);
  EXPECT_EQ(p.bundle, bundle);
  EXPECT_EQ(p.uncovered, std::vector<std::string>{invalid});
}

}  // namespace
}  // namespace morra::verify
