// Taking evidence packages apart.
#include <gtest/gtest.h>

#include "bundle/evidence.hpp"
#include "bundle/manifest.hpp"
#include "bundle/member_index.hpp"
#include "bundle/package.hpp"
#include "support/bundle_builder.hpp"
#include "support/zip_writer.hpp"
#include "zip/zip.hpp"

namespace morra::verify {
namespace {

using testing::buildZip;
using testing::fileEntry;
using testing::Files;
using testing::ZipEntry;


// The evidence pipeline on a zip, package or not, and on the same zip when
// only packages count.
std::vector<Evidence> bothWays(std::string_view bytes) {
  EvidenceOptions packagesOnly;
  packagesOnly.kinds = EvidenceKinds::PackagesOnly;
  return {verifyEvidenceBytes(bytes, {}), verifyEvidenceBytes(bytes, packagesOnly)};
}

TEST(ExtractPackage, TakesMembersByBaseNameInAnyFolder) {
  const std::string bundle = testing::buildBundle({{"a", "x"}});
  std::string zip = buildZip({fileEntry("pkg/bundle.zip", bundle, true), fileEntry("notes/readme.txt", "r"),
                              testing::directoryEntry("extra/"), fileEntry("cover.pdf", "c"),
                              fileEntry("old/timestamp.tsr", "TOKEN"), fileEntry("a/x.txt", "1"),
                              fileEntry("b/x.txt", "2"), fileEntry("bundle.zip.ots", "")});
  const std::vector<std::string> uncovered{"readme.txt", "cover.pdf", "x.txt", "x.txt"};
  for (const Evidence& e : bothWays(zip)) {
    ASSERT_EQ(e.fault, EvidenceFault::None) << e.error;
    EXPECT_TRUE(e.isPackage);
    EXPECT_TRUE(e.bundle.Pass);
    ASSERT_TRUE(e.tsr);  // checked, and failed: "TOKEN" is no token
    EXPECT_FALSE(e.tsr->Pass);
    ASSERT_TRUE(e.ots);  // present, though empty
    EXPECT_FALSE(e.ots->Pass);
    EXPECT_EQ(e.uncovered, uncovered);
  }
  ExtractedPackage p = ExtractPackage(zip);
  ASSERT_TRUE(p.isPackage);
  EXPECT_EQ(p.fault, std::nullopt);
  EXPECT_EQ(p.bundle, bundle);
  EXPECT_TRUE(p.bundleCopy);  // deflated: inflated into memory
  ASSERT_TRUE(p.tsr);
  EXPECT_EQ(*p.tsr, "TOKEN");
  ASSERT_TRUE(p.ots);
  EXPECT_EQ(*p.ots, "");
  EXPECT_EQ(p.uncovered, uncovered);
}

// Two members that a reader could take for the one the checks read: a fault
// of the package, whichever of them would read.
TEST(ExtractPackage, ShadowedNamesAreAFault) {
  ZipEntry badCrc = fileEntry("old/timestamp.tsr", "corrupt");
  badCrc.corruptCrc = true;
  const std::string bundle = testing::buildBundle({{"a", "x"}});
  struct Case {
    const char* label;
    std::vector<ZipEntry> members;
    const char* fault;
  } cases[] = {
      {"folder", {fileEntry("bundle.zip", bundle), fileEntry("x/bundle.zip", bundle)},
       "zip: members of the same base name: bundle.zip, x/bundle.zip"},
      {"unreadable sidecar", {fileEntry("bundle.zip", bundle), fileEntry("timestamp.tsr", "T"), badCrc},
       "zip: members of the same base name: old/timestamp.tsr, timestamp.tsr"},
      {"proof", {fileEntry("a/bundle.zip.ots", "1"), fileEntry("bundle.zip", bundle), fileEntry("b/bundle.zip.ots", "2")},
       "zip: members of the same base name: a/bundle.zip.ots, b/bundle.zip.ots"},
      {"case", {fileEntry("bundle.zip", bundle), fileEntry("BUNDLE.ZIP", "F")},
       "zip: member names differ only in case: BUNDLE.ZIP, bundle.zip"},
      {"case of another member", {fileEntry("bundle.zip", bundle), fileEntry("Notes.txt", "1"), fileEntry("notes.txt", "2")},
       "zip: member names differ only in case: Notes.txt, notes.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string bytes = buildZip(c.members);
    // Names that differ only in case never open; the rest open and are a
    // package's fault.
    auto zip = util::ZipArchive::openBytes(bytes);
    EXPECT_EQ(zip ? packageNameFault(*zip) : zip.error().message, std::optional<std::string>(c.fault));
    if (!zip) {
      for (const Evidence& e : bothWays(bytes)) {
        EXPECT_NE(e.fault, EvidenceFault::None);
        EXPECT_TRUE(e.error.ends_with(c.fault)) << e.error;
      }
      continue;
    }
    const std::string fault = std::string("open zip: ") + c.fault;
    for (const Evidence& e : bothWays(bytes)) {
      EXPECT_EQ(e.fault, EvidenceFault::Bundle);
      EXPECT_EQ(e.error, fault);
    }
    ExtractedPackage p = ExtractPackage(bytes);
    EXPECT_FALSE(p.isPackage);
    EXPECT_EQ(p.fault, std::optional<std::string>(fault));
  }
  // Members of other base names may repeat in folders.
  auto sound = util::ZipArchive::openBytes(buildZip(Files{{"bundle.zip", "B"}, {"a/x", "1"}, {"b/x", "2"}}));
  ASSERT_TRUE(sound);
  EXPECT_EQ(packageNameFault(*sound), std::nullopt);
}

TEST(ExtractPackage, NoPackage) {
  ZipEntry badBundle = fileEntry("bundle.zip", testing::buildBundle({{"a", "x"}}));
  badBundle.corruptCrc = true;
  ZipEntry badDeflatedBundle = badBundle;
  badDeflatedBundle.deflate = true;
  // Bytes that the zip reader refuses are no package either.
  for (const std::string zip : {"", "not a zip"}) {
    for (const Evidence& e : bothWays(zip)) EXPECT_FALSE(e.isPackage);
    EXPECT_EQ(bothWays(zip)[1].fault, EvidenceFault::NotAPackage);
    EXPECT_EQ(bothWays(zip)[1].error, "zip: not a valid zip file");
    EXPECT_FALSE(ExtractPackage(zip).isPackage);
  }
  const std::string cases[] = {
      testing::buildBundle({{"page.html", "x"}}),
      buildZip({badBundle, fileEntry("timestamp.tsr", "T")}),
      buildZip({badDeflatedBundle, fileEntry("timestamp.tsr", "T")}),
      buildZip(Files{{"bundle.zip.bak", "B"}, {"timestamp.tsr", "T"}}),
      // A member named exactly manifest.json makes a bare bundle, whatever
      // else it holds: one that captured a file named bundle.zip included.
      testing::buildBundle({{"files/bundle.zip", testing::buildBundle({{"a", "b"}})}}),
      buildZip(Files{{"bundle.zip", testing::buildBundle({{"a", "b"}})}, {"manifest.json", "{}"}}),
  };
  for (const std::string& zip : cases) {
    for (const Evidence& e : bothWays(zip)) EXPECT_FALSE(e.isPackage);
    EXPECT_EQ(bothWays(zip)[1].fault, EvidenceFault::NotAPackage);
    ExtractedPackage p = ExtractPackage(zip);
    EXPECT_FALSE(p.isPackage);
    EXPECT_EQ(p.fault, std::nullopt);
    EXPECT_TRUE(p.bundle.empty());
    EXPECT_FALSE(p.tsr);
    EXPECT_TRUE(p.uncovered.empty());
  }
  // Only the exact top-level name marks a bundle.
  const std::string nested = buildZip(Files{{"bundle.zip", testing::buildBundle({{"a", "b"}})}, {"x/manifest.json", "{}"}});
  EXPECT_TRUE(ExtractPackage(nested).isPackage);
  for (const Evidence& e : bothWays(nested)) {
    EXPECT_EQ(e.fault, EvidenceFault::None) << e.error;
    EXPECT_TRUE(e.isPackage);
  }
}

// A bundle.zip that reads but holds no zip, zero bytes included, makes a
// package whose bundle cannot be opened: the pipeline stops there, with the
// error ExtractPackage reports beside the bytes.
TEST(ExtractPackage, BundleThatIsNoZipIsAFault) {
  for (const ZipEntry& bundle : {fileEntry("bundle.zip", ""), fileEntry("bundle.zip", "B"), fileEntry("bundle.zip", "B", true)}) {
    SCOPED_TRACE(bundle.data + (bundle.deflate ? " deflated" : " stored"));
    const std::string package = buildZip({bundle, fileEntry("timestamp.tsr", "T")});
    ExtractedPackage p = ExtractPackage(package);
    EXPECT_TRUE(p.isPackage);
    EXPECT_EQ(p.bundle, bundle.data);
    ASSERT_TRUE(p.fault);
    EXPECT_TRUE(p.fault->starts_with("open zip: zip: ")) << *p.fault;
    for (const Evidence& e : bothWays(package)) {
      EXPECT_EQ(e.fault, EvidenceFault::Bundle);
      EXPECT_EQ(e.error, *p.fault);
    }
  }
}

// Members are inflated into memory only up to the bound; a stored bundle is
// viewed in place and needs none.
TEST(ExtractPackage, MembersAboveTheBoundAreUnreadable) {
  const std::string atBound(10, 'a'), aboveBound(11, 'b');
  const std::string bundle = testing::buildBundle({{"a", "x"}});
  const std::string sidecars = buildZip({fileEntry("bundle.zip", bundle), fileEntry("timestamp.tsr", aboveBound, true),
                                         fileEntry("bundle.zip.ots", atBound, true)});
  ExtractedPackage p = ExtractPackage(sidecars, 10);
  ASSERT_TRUE(p.isPackage);
  EXPECT_EQ(p.fault, std::nullopt);
  EXPECT_EQ(p.bundle, bundle);
  EXPECT_FALSE(p.bundleCopy);
  EXPECT_GE(p.bundle.data(), sidecars.data());
  EXPECT_LE(p.bundle.data() + p.bundle.size(), sidecars.data() + sidecars.size());
  EXPECT_FALSE(p.tsr);
  ASSERT_TRUE(p.ots);
  EXPECT_EQ(*p.ots, atBound);

  const std::string inflated = buildZip({fileEntry("bundle.zip", bundle, true)});
  EXPECT_FALSE(ExtractPackage(inflated, bundle.size() - 1).isPackage);
  EXPECT_TRUE(ExtractPackage(inflated, bundle.size()).isPackage);
}

// Every cut of a package is read within its bytes (the sanitizers watch),
// and the pipeline and ExtractPackage agree on what each cut is.
TEST(ExtractPackage, CutPackagesAgreeWithThePipeline) {
  const std::string bundle = testing::buildBundle({{"a", "x"}});
  const std::string package =
      buildZip({fileEntry("bundle.zip", bundle), fileEntry("timestamp.tsr", "T"), fileEntry("n/x.txt", "1", true)});
  for (std::size_t cut = 0; cut <= package.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::string_view bytes = std::string_view(package).substr(0, cut);
    ExtractedPackage p = ExtractPackage(bytes);
    Evidence e = bothWays(bytes)[1];
    if (p.fault) {
      EXPECT_EQ(e.error, *p.fault);
    } else if (!p.isPackage) {
      EXPECT_EQ(e.fault, EvidenceFault::NotAPackage);
    } else {
      EXPECT_TRUE(e.isPackage);
      EXPECT_EQ(e.uncovered, p.uncovered);
    }
  }
}

// Some writers flag every name beyond printable ASCII as UTF-8, control bytes
// included; such archives still read, with raw names. (A flagged name that is
// not UTF-8 at all is refused.)
TEST(MisflaggedNames, ReadInMemoryAndAsPackageMembers) {
  const std::string hostile = "caf\xc3\xa9\x1b[2K\r\n.txt";
  const std::string invalid = "bad\x01\x7f.txt";
  std::vector<testing::ZipEntry> members(3);
  members[0].name = "manifest.json";
  members[0].data = testing::manifestFor({{hostile, "x"}});
  members[1].name = hostile;
  members[1].data = "x";
  members[1].utf8Flag = true;
  members[2].name = invalid;
  members[2].utf8Flag = true;
  members[2].deflate = true;
  const std::string bundle = testing::buildZip(members);
  Evidence bare = verifyEvidenceBytes(bundle, {});
  ASSERT_EQ(bare.fault, EvidenceFault::None) << bare.error;
  ASSERT_EQ(bare.bundle.Artifacts.size(), 1u);
  EXPECT_TRUE(bare.bundle.Artifacts[0].Pass);
  EXPECT_EQ(bare.bundle.ExtraFiles, std::vector<std::string>{invalid});

  std::vector<testing::ZipEntry> outer(2);
  outer[0].name = "pkg/bundle.zip";
  outer[0].data = bundle;
  outer[1].name = "n/" + invalid;
  outer[1].utf8Flag = true;
  const std::string package = testing::buildZip(outer);
  Evidence packaged = verifyEvidenceBytes(package, {});
  ASSERT_EQ(packaged.fault, EvidenceFault::None) << packaged.error;
  EXPECT_TRUE(packaged.isPackage);
  EXPECT_EQ(packaged.bundle.ExtraFiles, std::vector<std::string>{invalid});
  EXPECT_EQ(packaged.uncovered, std::vector<std::string>{invalid});
}

}  // namespace
}  // namespace morra::verify
