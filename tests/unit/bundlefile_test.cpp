// Reading one member out of a bundle by its full name.
#include "bundle/bundlefile.hpp"

#include <gtest/gtest.h>

#include "support/zip_writer.hpp"

namespace morra::verify {
namespace {

using morra::testing::buildZip;
using morra::testing::ZipEntry;

// Takes just name and data for each member; cases that need deflate or a corrupt CRC build their
// ZipEntry list themselves.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& files) { return buildZip(files); }

struct Case {
  const char* label;
  std::string bundle;
  bool found;
  // Empty both for a member of zero length and for one that is not found, so found has to be
  // checked as well to tell the two apart.
  std::string bytes;
};

TEST(ExtractBundleFile, Table) {
  const Case cases[] = {
      {"top-level member", storedZip({{"manifest.json", "{}"}, {"text.txt", "hallo\n"}}), true, "hallo\n"},
      {"deflated member", buildZip(std::vector<ZipEntry>{{.name = "text.txt", .data = "dicht", .deflate = true}}),
       true, "dicht"},
      {"empty member is found", storedZip({{"text.txt", ""}}), true, ""},
      {"only in a folder", storedZip({{"sub/text.txt", "x"}}), false, ""},
      {"name differs in case", storedZip({{"Text.txt", "x"}}), false, ""},
      {"no such member", storedZip({{"page.html", "x"}}), false, ""},
      // A zip that repeats a name is no zip to read from, whichever of the
      // two would read.
      {"two of a name", storedZip({{"text.txt", "eerste"}, {"text.txt", "tweede"}}), false, ""},
      {"unreadable second of a name",
       buildZip(std::vector<ZipEntry>{{.name = "text.txt", .data = "heel"},
                                      {.name = "text.txt", .data = "stuk", .corruptCrc = true}}),
       false, ""},
      {"unreadable member", buildZip(std::vector<ZipEntry>{{.name = "text.txt", .data = "stuk", .corruptCrc = true}}),
       false, ""},
      {"no zip", "geen zip", false, ""},
      {"empty bytes", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Looks for the bare name, which has to match the member's full path and letter case:
    // "sub/text.txt" and "Text.txt" both count as absent.
    BundleFile file = ExtractBundleFile(c.bundle, "text.txt");
    EXPECT_EQ(file.found, c.found);
    // Checked for refused bundles too: a member that fails its CRC must leave no partial bytes
    // behind.
    EXPECT_EQ(file.bytes, c.bytes);
  }
}

// The bound counts inflated bytes and is inclusive. The member inflates to five bytes, so a bound
// of 4 refuses it as not found and a bound of 5 returns it whole.
TEST(ExtractBundleFile, MemberAboveTheBoundIsNotFound) {
  const std::string bundle = buildZip(std::vector<ZipEntry>{{.name = "text.txt", .data = "12345", .deflate = true}});
  EXPECT_FALSE(ExtractBundleFile(bundle, "text.txt", 4).found);
  BundleFile atBound = ExtractBundleFile(bundle, "text.txt", 5);
  EXPECT_TRUE(atBound.found);
  EXPECT_EQ(atBound.bytes, "12345");
}

}  // namespace
}  // namespace morra::verify
