// End-to-end tests of the HTML reports: the samples' documents against their
// golden files, the exit codes of the text reports, and --html with --json.
// The footer's time comes from SOURCE_DATE_EPOCH; the samples' folder is
// taken out of paths, so the goldens read as run inside examples/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"

namespace morra::testing {
namespace {

const std::string kExamples = std::string(MORRA_SOURCE_DIR) + "/examples/";
const std::string kGoldenDir = std::string(MORRA_TESTDATA) + "/html/";

std::string withoutExamplesDir(std::string text) {
  for (std::size_t pos = text.find(kExamples); pos != std::string::npos; pos = text.find(kExamples, pos)) {
    text.erase(pos, kExamples.size());
  }
  return text;
}

struct GoldenCase {
  const char* golden;
  std::vector<std::string> args;  // sample names stand for their paths
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.golden; }

class HtmlGolden : public ::testing::TestWithParam<GoldenCase> {};

// With MORRA_UPDATE_GOLDEN=1 the documents are written as the new goldens.
TEST_P(HtmlGolden, SampleReportMatchesGolden) {
  setenv("SOURCE_DATE_EPOCH", "1797292800", 1);
  std::vector<std::string> args;
  for (const std::string& arg : GetParam().args) {
    args.push_back(arg.find(".zip") != std::string::npos || arg.find(".pem") != std::string::npos ||
                           arg.find(".txt") != std::string::npos
                       ? kExamples + arg
                       : arg);
  }
  RunResult r = runMorra(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string document = withoutExamplesDir(r.out);
  const std::string path = kGoldenDir + GetParam().golden;
  if (std::getenv("MORRA_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << document;
  }
  EXPECT_EQ(document, readTestFile(path));
}

INSTANTIATE_TEST_SUITE_P(
    Samples, HtmlGolden,
    ::testing::Values(GoldenCase{"verify.html",
                                 {"verify", "--html", "--tsr", "sample-bundle.zip.tsr", "--tsa-root",
                                  "demo-tsa-root.pem", "--ots", "sample-bundle.zip.ots", "--btc-headers",
                                  "sample-blocks.txt", "sample-bundle.zip"}},
                      GoldenCase{"dossier.html",
                                 {"verify-dossier", "--html", "--btc-headers", "sample-blocks.txt",
                                  "sample-dossier.zip"}},
                      GoldenCase{"timeline.html",
                                 {"timeline", "--html", "--btc-headers", "sample-blocks.txt", "capture-3.zip",
                                  "capture-1.zip", "capture-2.zip"}}));

// Every command keeps the exit code of its text report, and writes an HTML
// document where the text report would be.
TEST(HtmlReport, ExitCodesAsTheTextReport) {
  ScratchDir dir;
  const std::string broken = dir.write("broken.zip", "no zip");
  const std::string bare = dir.write("bare.zip", buildBundle({{"text.txt", "x"}}));
  const std::vector<std::vector<std::string>> runs = {
      {"verify", bare},
      {"verify", "--ots-require-bitcoin", bare},
      {"verify", broken},
      {"verify-dossier", broken},
      {"verify-dossier", kExamples + "sample-dossier.zip"},
      {"timeline", bare, broken},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run[0] + " " + run[1]);
    RunResult text = runMorra(run);
    std::vector<std::string> withHtml = run;
    withHtml.insert(withHtml.begin() + 1, "--html");
    RunResult html = runMorra(withHtml);
    EXPECT_EQ(html.exitCode, text.exitCode);
    EXPECT_EQ(html.err, text.err);
    if (text.out.empty()) {
      EXPECT_EQ(html.out, "");
    } else {
      EXPECT_TRUE(html.out.starts_with("<!DOCTYPE html>\n")) << html.out;
    }
  }
}

TEST(HtmlReport, HtmlWithJsonIsAUsageError) {
  const struct {
    std::vector<std::string> args;
    const char* usage;
  } cases[] = {
      {{"verify", "--html", "--json", kExamples + "sample-bundle.zip"}, "usage: morra-verify verify [--json | --html] "},
      {{"verify-dossier", "--json", "--html", kExamples + "sample-dossier.zip"},
       "usage: morra-verify verify-dossier [--json] [--html] "},
      {{"timeline", "--html", "--json", kExamples + "capture-1.zip", kExamples + "capture-2.zip"},
       "usage: morra-verify timeline [--json] [--html] "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunResult r = runMorra(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(std::string("flags -json and -html exclude each other\n") + c.usage)) << r.err;
  }
}

}  // namespace
}  // namespace morra::testing
