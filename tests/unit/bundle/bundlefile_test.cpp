// Reading one member out of a bundle by its full name: ExtractBundleFile, and
// the evidence pipeline's text member, which reads it the same way.
#include "bundle/bundlefile.hpp"

#include <gtest/gtest.h>

#include "bundle/evidence.hpp"
#include "support/bundle_builder.hpp"
#include "support/zip_writer.hpp"

namespace morra::verify {
namespace {

using morra::testing::buildZip;
using morra::testing::ZipEntry;

struct Case {
  const char* label;
  std::vector<ZipEntry> members;
  bool found;
  std::string bytes;
};

ZipEntry stored(const std::string& name, const std::string& data) { return ZipEntry{.name = name, .data = data}; }

TEST(ExtractBundleFile, Table) {
  const Case cases[] = {
      {"top-level member", {stored("text.txt", "hallo\n")}, true, "hallo\n"},
      {"deflated member", {{.name = "text.txt", .data = "dicht", .deflate = true}}, true, "dicht"},
      {"empty member is found", {stored("text.txt", "")}, true, ""},
      {"only in a folder", {stored("sub/text.txt", "x")}, false, ""},
      {"name differs in case", {stored("Text.txt", "x")}, false, ""},
      {"no such member", {stored("page.html", "x")}, false, ""},
      // A zip that repeats a name is no zip to read from, whichever of the
      // two would read.
      {"two of a name", {stored("text.txt", "eerste"), stored("text.txt", "tweede")}, false, ""},
      {"unreadable second of a name",
       {stored("text.txt", "heel"), {.name = "text.txt", .data = "stuk", .corruptCrc = true}},
       false, ""},
      {"unreadable member", {{.name = "text.txt", .data = "stuk", .corruptCrc = true}}, false, ""},
  };
  EvidenceOptions options;
  options.textMember = "text.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BundleFile file = ExtractBundleFile(buildZip(c.members), "text.txt");
    EXPECT_EQ(file.found, c.found);
    EXPECT_EQ(file.bytes, c.bytes);
    // The same members in a bundle with a manifest: the pipeline hands over
    // the same bytes, whatever the manifest check says of them.
    std::vector<ZipEntry> members = c.members;
    members.insert(members.begin(), stored("manifest.json", testing::manifestFor({})));
    Evidence evidence = verifyEvidenceBytes(buildZip(members), options);
    EXPECT_EQ(evidence.text, c.found ? std::optional<std::string>(c.bytes) : std::nullopt);
  }
  for (const std::string bytes : {"geen zip", ""}) {
    SCOPED_TRACE(bytes);
    BundleFile file = ExtractBundleFile(bytes, "text.txt");
    EXPECT_FALSE(file.found);
    EXPECT_EQ(file.bytes, "");
    EXPECT_EQ(verifyEvidenceBytes(bytes, options).text, std::nullopt);
  }
}

TEST(ExtractBundleFile, MemberAboveTheBoundIsNotFound) {
  const std::string bundle = buildZip(std::vector<ZipEntry>{{.name = "text.txt", .data = "12345", .deflate = true}});
  EXPECT_FALSE(ExtractBundleFile(bundle, "text.txt", 4).found);
  BundleFile atBound = ExtractBundleFile(bundle, "text.txt", 5);
  EXPECT_TRUE(atBound.found);
  EXPECT_EQ(atBound.bytes, "12345");
}

}  // namespace
}  // namespace morra::verify
