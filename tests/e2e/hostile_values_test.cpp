// Values from input files (and paths from the command line) cannot rewrite a
// human report: each report shows them with terminal controls escaped.
#include <gtest/gtest.h>

#include <functional>

#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/ots_builder.hpp"
#include "support/zip_writer.hpp"
#include "util/json_writer.hpp"
#include "util/utf8.hpp"

namespace morra::testing {
namespace {

// ESC sequences, CR, LF, a C1 control, a bidi override, the line and
// paragraph separators and an invalid byte.
const std::string kHostile = "x\x1b[2K\rFAKE\nline\xc2\x85\xe2\x80\xae\xe2\x80\xa8\xe2\x80\xa9\xff";
const std::string kShown = "x\\x1b[2K\\rFAKE\\nline\\u0085\\u202e\\u2028\\u2029\\xff";
// The same without the invalid byte, for values that travel through JSON.
const std::string kHostileJson = "x\x1b[2K\rFAKE\nline\xc2\x85\xe2\x80\xae\xe2\x80\xa8\xe2\x80\xa9";
const std::string kShownJson = "x\\x1b[2K\\rFAKE\\nline\\u0085\\u202e\\u2028\\u2029";
// A provenance field loses its control characters when it is read; what is
// left is shown with the escapes.
const std::string kShownProvenance = "x[2KFAKEline\\u202e\\u2028\\u2029";

// One row of the suite. The setup runs inside the test body, not at registration, because its
// files need a ScratchDir that lives as long as the run.
struct HostileCase {
  const char* label;
  // Writes the inputs into dir and returns the command's arguments.
  std::function<std::vector<std::string>(const ScratchDir&)> setup;
  // Searched as one substring. Each row adds neighbouring report text, such as the label before or
  // the newline after, so a match also proves where the value stands.
  std::string shown;  // the escaped form that must appear
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HostileCase; without it a failing row is printed as raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }

class HostileValues : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileValues, StayOnTheirLinesWithVisibleEscapes) {
  ScratchDir dir;
  // The exit code is not checked: a row such as bundle_member_name expects a [FAIL] line, so the
  // command need not succeed.
  RunResult r = runMorra(GetParam().setup(dir));
  // Needed beside the loop below, which a report that simply dropped the value would also pass.
  EXPECT_NE(r.out.find(GetParam().shown), std::string::npos) << r.out << r.err;
  // The report has line ends of its own, so a raw LF is recognised by the FAKE before it. U+0085
  // is searched as both bytes, since 85 alone also ends other characters, such as C3 85.
  for (const char* raw : {"\x1b", "\r", "\xc2\x85", "\xe2\x80\xae", "\xe2\x80\xa8", "\xe2\x80\xa9", "FAKE\n"}) {
    EXPECT_EQ(r.out.find(raw), std::string::npos) << "raw control in:\n" << r.out;
  }
  // Covers the byte FF, which the list above leaves out: it cannot occur in valid UTF-8, so a raw
  // one would make the two sides differ.
  EXPECT_EQ(util::toValidUtf8(r.out), r.out);
}

std::string packageWith(const std::string& bundle, const Files& extra = {}) {
  Files files = {{"bundle.zip", bundle}};
  files.insert(files.end(), extra.begin(), extra.end());
  return buildZip(files);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, HostileValues,
    ::testing::Values(
        HostileCase{"bundle_source",
                    [](const ScratchDir& d) {
                      return std::vector<std::string>{"verify", d.write("b.zip", buildBundle({}, kHostileJson))};
                    },
                    "source:     " + kShownJson + "\n"},
        HostileCase{"bundle_member_name",
                    [](const ScratchDir& d) {
                      // The manifest lists no files, so the second member is extra. Its name comes
                      // from the zip itself, not from JSON, and may therefore hold the invalid
                      // byte.
                      return std::vector<std::string>{
                          "verify", d.write("b.zip", buildZip(Files{{"manifest.json", manifestFor({})},
                                                                    {kHostile, ""}}))};
                    },
                    "  [FAIL] " + kShown + " (extra file not in manifest)\n"},
        HostileCase{"provenance_fields",
                    [](const ScratchDir& d) {
                      util::JsonWriter json;
                      json.beginObject();
                      // Reading drops ESC, CR, LF and U+0085, which leaves x[2KFAKEline. U+202E,
                      // U+2028 and U+2029 are not control characters, so they remain and are
                      // escaped on output.
                      json.key("userAgent").string(kHostileJson);
                      json.key("tlsCertificate").beginObject();
                      json.key("subject").string(kHostileJson);
                      json.key("issuer").string(kHostileJson);
                      json.key("fingerprintSha256").string(kHostileJson);
                      json.endObject();
                      json.endObject();
                      return std::vector<std::string>{
                          "verify", d.write("b.zip", buildBundle({{"response.json", json.text()}}))};
                    },
                    "user-agent: " + kShownProvenance + "\ntls-cert:   " + kShownProvenance + " (issuer " +
                        kShownProvenance + ")\n  fp-sha256 " + kShownProvenance + "  chain@capture=false\n"},
        HostileCase{"uncovered_name",
                    [](const ScratchDir& d) {
                      // The member lies in folder n/, but the expected line shows its name without
                      // that folder.
                      return std::vector<std::string>{
                          "verify", d.write("p.zip", packageWith(buildBundle({}), {{"n/" + kHostile, ""}}))};
                    },
                    "let op:     " + kShown + " valt/vallen"},
        HostileCase{"ots_path_and_pending_uri",
                    [](const ScratchDir& d) {
                      std::string bundle = buildBundle({});
                      // The proof must be made over the same bytes that are written as b.zip
                      // below. The hostile path is not part of the expected text; only the search
                      // for raw controls covers it.
                      std::string proof = ots::proofFor(bundle, ots::pending(kHostile));
                      return std::vector<std::string>{"verify", "--ots", d.write(kHostile + ".ots", proof),
                                                      d.write("b.zip", bundle)};
                    },
                    "    [1] pending  uri=" + kShown + "\n"},
        HostileCase{"tsr_path",
                    [](const ScratchDir& d) {
                      // The content is no timestamp token; the row only needs the report to name
                      // the path, at the end of a line.
                      return std::vector<std::string>{"verify", "--tsr", d.write(kHostile + ".tsr", "junk"),
                                                      d.write("b.zip", buildBundle({}))};
                    },
                    kShown + ".tsr\n"},
        HostileCase{"dossier_title_note_and_names",
                    [](const ScratchDir& d) {
                      std::string index = "{\"dossier\":{\"Title\":\"x\\u001b[2K\\rFAKE\\nline\\u0085\\u202e\\u2028\\u2029"
                                          "\"},\"exhibits\":[{\"Package\":\"exhibit-1-a.zip\",\"Note\":\"n\"}]}";
                      // The package's source and the extra member's name are hostile too, but only
                      // the title is in the expected text; the raw-control search checks the
                      // others.
                      return std::vector<std::string>{
                          "verify-dossier",
                          d.write("d.zip", buildZip(Files{{"dossier-index.json", index},
                                                          {"exhibit-1-a.zip", packageWith(buildBundle({}, kHostileJson))},
                                                          {kHostile, ""}}))};
                    },
                    "dossier   : " + kShownJson + "  (index-metadata"},
        HostileCase{"timeline_path_and_source",
                    [](const ScratchDir& d) {
                      // Two bundles: the same package twice is refused.
                      return std::vector<std::string>{
                          "timeline", d.write(kHostile, "not a zip"),
                          d.write("a.zip", packageWith(buildBundle({}, kHostileJson))),
                          d.write("b.zip", packageWith(buildBundle({{"t.txt", "t"}}, kHostileJson)))};
                    },
                    kShown + "\n   zip geweigerd: zip: not a valid zip file"}),
    [](const ::testing::TestParamInfo<HostileCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace morra::testing
