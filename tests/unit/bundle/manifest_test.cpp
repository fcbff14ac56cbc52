// The manifest check: member matching, digests and sizes, the errors that
// end the check, and provenance shown only while the check passes.
#include <gtest/gtest.h>

#include "bundle/evidence.hpp"
#include "bundle/manifest.hpp"
#include "support/bundle_builder.hpp"
#include "support/zip_writer.hpp"

namespace morra::verify {
namespace {

using testing::buildZip;
using testing::Files;
using testing::sha256HexOf;
using testing::ZipEntry;

// Initialized before the case table that uses it. The capital-letter and leading-space cases
// further down rely on an exact comparison with this text.
const std::string kSchema = "quillharbor.morra/manifest@v1";

// Name and digest are pasted in without escaping, so neither may contain a quote, a backslash or a
// control character. The size is signed, like the int64 that the manifest decoder reads.
std::string entryJson(const std::string& name, const std::string& sha, long long size) {
  return "{\"name\":\"" + name + "\",\"sha256\":\"" + sha + "\",\"size\":" + std::to_string(size) + "}";
}

// Supplies the accepted schema, so the cases built on it get past the schema check and differ only
// in what they list.
std::string manifestWith(const std::string& artifactsJson) {
  return "{\"schema\":\"" + kSchema + "\",\"sourceUrl\":\"https://e.org/\",\"capturedAt\":\"t\",\"artifacts\":" +
         artifactsJson + "}";
}

// One bundle per case, checked in memory.
struct BundleCase {
  // Becomes the test's name, so it must be unique and made of letters, digits and underscores.
  const char* label;
  // A list keeps the order and allows the same name twice, which the cases with duplicate members
  // need.
  std::vector<ZipEntry> members;
  bool pass;
  std::vector<std::string> reasons;  // per check, in manifest order
  // Extra and missing names are both compared in sorted order, whatever their order in the zip or
  // manifest: listing z and then b gives b, z.
  std::vector<std::string> extra;
  std::vector<std::string> missing;
  // When set, the fields above are not looked at. The default lets the other cases leave it out.
  const char* error = nullptr;  // the check ends with this error instead
};

// Makes GoogleTest print the label for a case and not its raw bytes.
void PrintTo(const BundleCase& c, std::ostream* os) { *os << c.label; }

// Sets the name and data and leaves the rest of the entry at its defaults. The helpers below each
// change one thing more.
ZipEntry member(const std::string& name, const std::string& data) {
  ZipEntry e;
  e.name = name;
  e.data = data;
  return e;
}

class BundleChecks : public ::testing::TestWithParam<BundleCase> {};

TEST_P(BundleChecks, RecordsEveryFault) {
  const BundleCase& c = GetParam();
  auto result = VerifyBundleZipBytes(buildZip(c.members));
  // A check that ends early has no result to inspect, so this branch compares the message and
  // returns before the result is used.
  if (c.error != nullptr) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    return;
  }
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->Pass, c.pass);
  // Gathered into one list so that a single comparison covers the number of checks, their order
  // and their texts. An entry that matched has an empty reason.
  std::vector<std::string> reasons;
  for (const auto& check : result->Artifacts) reasons.push_back(check.Reason);
  EXPECT_EQ(reasons, c.reasons);
  EXPECT_EQ(result->ExtraFiles, c.extra);
  EXPECT_EQ(result->MissingFiles, c.missing);
}

// 17 bytes: 6 for the opening tag, 4 for the word and 7 for the closing tag. The sizes in the
// cases below depend on this length.
const std::string kPage = "<html>page</html>";
// Computed from kPage during startup, so it must stay below it.
const std::string kPageSha = sha256HexOf(kPage);

// Takes the entry by value and returns the changed copy, so these helpers can be wrapped around
// member() or each other.
ZipEntry withCorruptCrc(ZipEntry e) {
  e.corruptCrc = true;
  return e;
}

ZipEntry deflated(ZipEntry e) {
  e.deflate = true;
  return e;
}

// Lets a case declare a compression method the reader does not support. The failure then belongs
// to that one member and does not end the check.
ZipEntry withMethod(ZipEntry e, std::uint16_t method) {
  e.method = method;
  return e;
}

// Faults of one member stay in the result, while two members of one name stop the check.
// manifest.json is not matched as a content member: listing it reads as missing, and leaving it
// unlisted does not make it extra. A member that cannot be read is neither missing nor extra. The
// digest is judged before the size: "other" has 5 bytes against a listed 1, yet the reason is the
// hash. A size of 0 is compared like any other and does not mean unknown.
INSTANTIATE_TEST_SUITE_P(
    Manifest, BundleChecks,
    ::testing::Values(
        BundleCase{"empty_list", {member("manifest.json", manifestWith("[]"))}, true, {}, {}, {}},
        BundleCase{"all_match",
                   {member("manifest.json", manifestWith("[" + entryJson("page.html", kPageSha, 17) + "]")),
                    deflated(member("page.html", kPage))},
                   true,
                   {""},
                   {},
                   {}},
        BundleCase{"lists_itself",
                   {member("manifest.json", manifestWith("[" + entryJson("manifest.json", kPageSha, 17) + "]"))},
                   false,
                   {"missing from zip"},
                   {},
                   {"manifest.json"}},
        BundleCase{"directory_entry_is_extra",
                   {member("manifest.json", manifestWith("[]")), testing::directoryEntry("img/")},
                   false,
                   {},
                   {"img/"},
                   {}},
        BundleCase{"upper_case_digest",
                   {member("manifest.json", manifestWith("[" + entryJson("p", "AB" + kPageSha.substr(2), 17) + "]")),
                    member("p", kPage)},
                   false,
                   {"hash mismatch"},
                   {},
                   {}},
        BundleCase{"size_zero_for_nonempty",
                   {member("manifest.json", manifestWith("[" + entryJson("p", kPageSha, 0) + "]")),
                    member("p", kPage)},
                   false,
                   {"size mismatch: manifest 0, bundle 17"},
                   {},
                   {}},
        BundleCase{"hash_and_size_differ_reports_hash",
                   {member("manifest.json", manifestWith("[" + entryJson("p", kPageSha, 1) + "]")),
                    member("p", "other")},
                   false,
                   {"hash mismatch"},
                   {},
                   {}},
        // Two members of one name: readers differ on which one they give.
        BundleCase{"duplicate_member_refused",
                   {member("manifest.json", manifestWith("[" + entryJson("p", kPageSha, 17) + "]")),
                    member("p", "first"), member("p", kPage)},
                   false,
                   {},
                   {},
                   {},
                   "open zip: zip: two members named p"},
        BundleCase{"listed_twice_two_checks",
                   {member("manifest.json",
                           manifestWith("[" + entryJson("p", kPageSha, 17) + "," + entryJson("p", kPageSha, 17) + "]")),
                    member("p", kPage)},
                   true,
                   {"", ""},
                   {},
                   {}},
        BundleCase{"directory_part_counts",
                   {member("manifest.json", manifestWith("[" + entryJson("page.html", kPageSha, 17) + "]")),
                    member("capture/page.html", kPage)},
                   false,
                   {"missing from zip"},
                   {"capture/page.html"},
                   {"page.html"}},
        BundleCase{"sorted_extra_and_missing",
                   {member("manifest.json",
                           manifestWith("[" + entryJson("z", kPageSha, 17) + "," + entryJson("b", kPageSha, 17) + "]")),
                    member("y", "1"), member("a", "2"), member("sub/manifest.json", "3")},
                   false,
                   {"missing from zip", "missing from zip"},
                   {"a", "sub/manifest.json", "y"},
                   {"b", "z"}},
        BundleCase{"crc_mismatch_is_read_failure",
                   {member("manifest.json", manifestWith("[" + entryJson("p", kPageSha, 17) + "]")),
                    withCorruptCrc(member("p", kPage))},
                   false,
                   {"read failed: zip: CRC error"},
                   {},
                   {}},
        BundleCase{"unsupported_method_is_read_failure",
                   {member("manifest.json", manifestWith("[" + entryJson("p", kPageSha, 17) + "]")),
                    withMethod(member("p", kPage), 7)},
                   false,
                   {"read failed: zip: Compression method not supported"},
                   {},
                   {}},
        BundleCase{"two_manifests_refused",
                   {member("manifest.json", manifestWith("[" + entryJson("p", kPageSha, 17) + "]")),
                    member("manifest.json", manifestWith("[]"))},
                   false,
                   {},
                   {},
                   {},
                   "open zip: zip: two members named manifest.json"}),
    [](const ::testing::TestParamInfo<BundleCase>& p) { return std::string(p.param.label); });

TEST(VerifyBundleZipBytes, ErrorsThatEndTheCheck) {
  struct Case {
    std::string zip;
    std::string message;
  };
  // The cases follow the steps of the check: opening the zip, finding manifest.json at the top
  // level, then comparing the schema. A copy in a subdirectory does not count, and a leading space
  // or a capital letter is enough for the schema to be refused.
  const Case cases[] = {
      {"", "open zip: zip: not a valid zip file"},
      {"not a zip at all", "open zip: zip: not a valid zip file"},
      {buildZip(Files{}), "manifest.json missing from bundle"},
      {buildZip(Files{{"sub/manifest.json", manifestWith("[]")}}), "manifest.json missing from bundle"},
      {buildZip(Files{{"manifest.json", "{\"schema\":\" " + kSchema + "\"}"}}),
       "unexpected manifest schema \" quillharbor.morra/manifest@v1\" (want \"quillharbor.morra/manifest@v1\")"},
      {buildZip(Files{{"manifest.json", "{\"schema\":\"Quillharbor.morra/manifest@v1\"}"}}),
       "unexpected manifest schema \"Quillharbor.morra/manifest@v1\" (want \"quillharbor.morra/manifest@v1\")"},
      {buildZip(Files{{"manifest.json", "{}"}}),
       "unexpected manifest schema \"\" (want \"quillharbor.morra/manifest@v1\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto result = VerifyBundleZipBytes(c.zip);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
  }
  // The schema here is the accepted one, so the quoted size is the only fault. The prefix is
  // enough for this test, as the decoder's tests compare the full text.
  auto typeError = VerifyBundleZipBytes(buildZip(Files{{"manifest.json", manifestWith("[{\"size\":\"1\"}]")}}));
  ASSERT_FALSE(typeError);
  EXPECT_TRUE(typeError.error().message.starts_with("parse manifest.json: ")) << typeError.error().message;
}

TEST(VerifyBundleZipBytes, ProvenanceOnlyWhileThePassHolds) {
  // The doubled backslashes leave JSON escapes in the text, since raw control characters are not
  // allowed inside a JSON string. They become real control characters only when decoded.
  const std::string response =
      "{\"userAgent\":\"UA\\twith\\r\\ncontrols\\u0000\\u0085\",\"tlsCertificate\":{\"subject\":\"CN=x\"}}";
  Files files = {{"response.json", response}};
  auto passing = VerifyBundleZipBytes(testing::buildBundle(files));
  ASSERT_TRUE(passing);
  // Must hold before the fields are read through it.
  ASSERT_TRUE(passing->Provenance);
  // The tab became a space, while the carriage return, line feed, NUL and U+0085 were dropped.
  // That is why "with" and "controls" run together.
  EXPECT_EQ(passing->Provenance->UserAgent, "UA withcontrols");
  EXPECT_EQ(passing->Provenance->TLSCert->Subject, "CN=x");

  // Unlisted response.json: an extra member, and no provenance.
  auto unlisted = VerifyBundleZipBytes(buildZip(Files{{"manifest.json", manifestWith("[]")}, {"response.json", response}}));
  // The check itself completes; the unlisted member shows up as a failed pass and not as an error.
  ASSERT_TRUE(unlisted);
  EXPECT_FALSE(unlisted->Pass);
  EXPECT_FALSE(unlisted->Provenance);

  // Empty user agent and no certificate: nothing to show.
  auto empty = VerifyBundleZipBytes(testing::buildBundle({{"response.json", "{\"userAgent\":\"\"}"}}));
  ASSERT_TRUE(empty);
  // Having nothing to show does not count against the bundle.
  EXPECT_TRUE(empty->Pass);
  EXPECT_FALSE(empty->Provenance);

  // Undecodable response.json: silent.
  auto broken = VerifyBundleZipBytes(testing::buildBundle({{"response.json", "{\"userAgent\":5}"}}));
  ASSERT_TRUE(broken);
  // The pass rests on the digest and size of the bytes, which still match. A user agent of the
  // wrong type costs only the provenance, unlike a wrong type in manifest.json, which ends the
  // check.
  EXPECT_TRUE(broken->Pass);
  EXPECT_FALSE(broken->Provenance);
}

}  // namespace
}  // namespace morra::verify
