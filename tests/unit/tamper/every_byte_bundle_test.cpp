// Every byte of the shipped sample bundle, changed a few ways one at a time:
// each changed bundle either fails the manifest check or yields exactly the
// original bytes for every member its manifest lists.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "bundle/evidence.hpp"
#include "bundle/manifest.hpp"
#include "zip/zip.hpp"

namespace morra::verify {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Each member's bytes by name, the later member of a name winning as in the
// manifest check.
std::map<std::string, std::string> memberBytes(std::string_view zipBytes) {
  std::map<std::string, std::string> out;
  auto zip = util::ZipArchive::openBytes(zipBytes);
  if (!zip) return out;
  for (std::size_t i = 0; i < zip->members().size(); ++i) {
    auto data = zip->read(i, 1 << 20);
    if (data) {
      out[zip->members()[i].name] = std::move(*data);
    } else {
      out.erase(zip->members()[i].name);
    }
  }
  return out;
}

TEST(EveryByteOfTheSampleBundle, EitherFailsOrYieldsTheOriginalMembers) {
  const std::string original = readFile(std::string(MORRA_SOURCE_DIR) + "/examples/sample-bundle.zip");
  ASSERT_GT(original.size(), 100u);
  auto baseline = VerifyBundleZipBytes(original);
  ASSERT_TRUE(baseline && baseline->Pass);
  const std::map<std::string, std::string> originalMembers = memberBytes(original);
  ASSERT_EQ(baseline->Artifacts.size(), 4u);

  std::size_t passing = 0;
  for (std::size_t at = 0; at < original.size(); ++at) {
    const auto byte = static_cast<unsigned char>(original[at]);
    for (unsigned char changed : {static_cast<unsigned char>(byte ^ 0x01), static_cast<unsigned char>(0xff),
                                  static_cast<unsigned char>(0x00)}) {
      if (changed == byte) continue;
      std::string bundle = original;
      bundle[at] = static_cast<char>(changed);
      auto r = VerifyBundleZipBytes(bundle);
      if (!r || !r->Pass) continue;
      ++passing;
      // A pass: every listed member reads as it did in the original, and its
      // digest is the original's.
      const std::map<std::string, std::string> members = memberBytes(bundle);
      for (const ArtifactCheck& check : r->Artifacts) {
        auto now = members.find(check.Name);
        auto before = originalMembers.find(check.Name);
        ASSERT_TRUE(now != members.end() && before != originalMembers.end())
            << "byte " << at << " -> " << int(changed) << ": " << check.Name;
        EXPECT_TRUE(now->second == before->second) << "byte " << at << " -> " << int(changed) << ": " << check.Name;
      }
      ASSERT_EQ(r->Artifacts.size(), baseline->Artifacts.size()) << "byte " << at;
      for (std::size_t i = 0; i < r->Artifacts.size(); ++i) {
        EXPECT_EQ(r->Artifacts[i].ActualHash, baseline->Artifacts[i].ActualHash) << "byte " << at;
      }
    }
  }
  // Changes in places no reader looks at (times, comments, the manifest's
  // own text) still pass; the test must have seen some.
  EXPECT_GT(passing, 0u);
}

}  // namespace
}  // namespace morra::verify
