// The files named on the command line that are read whole: a file beyond its
// bound is an error before it is read.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/btc_headers.hpp"
#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "verify/ots.hpp"
#include "verify/rfc3161.hpp"

namespace morra::testing {
namespace {

// A sparse file of the given size: no disk space, nothing written.
std::string sparse(const ScratchDir& dir, const std::string& name, std::uint64_t size) {
  const std::string path = dir.write(name, "");
  std::filesystem::resize_file(path, size);
  return path;
}

std::string tooLarge(const std::string& what, const std::string& path, std::uint64_t bound) {
  return "error: read " + what + ": read " + path + ": file larger than " + std::to_string(bound) + " bytes\n";
}

TEST(NamedFileBounds, LargerFilesAreErrors) {
  ScratchDir dir;
  const std::string bundle = dir.write("bundle.zip", buildBundle({{"page.html", "x"}}));
  const std::string small = dir.write("small", "x");
  const std::string token = sparse(dir, "token.tsr", verify::kMaxTokenFileBytes + 1);
  const std::string anchor = sparse(dir, "root.pem", verify::kMaxAnchorFileBytes + 1);
  const std::string proof = sparse(dir, "proof.ots", verify::kMaxProofFileBytes + 1);
  const std::string headers = sparse(dir, "headers.txt", cli::kMaxHeadersFileBytes + 1);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"verify", "--tsr", token, bundle}, tooLarge("tsr", token, verify::kMaxTokenFileBytes)},
      {{"verify", "--tsr", small, "--tsa-root", anchor, bundle}, tooLarge("anchor", anchor, verify::kMaxAnchorFileBytes)},
      {{"verify", "--ots", proof, bundle}, tooLarge("ots", proof, verify::kMaxProofFileBytes)},
      {{"verify", "--ots", small, "--btc-headers", headers, bundle},
       tooLarge("btc-headers", headers, cli::kMaxHeadersFileBytes)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult run = runMorra(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
}  // namespace morra::testing
