// The files named on the command line that are read whole: a file beyond its
// bound is an error before it is read. The evidence files, which are not
// read whole: devices and pipes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "cli/btc_chain_flags.hpp"
#include "ots/ots.hpp"
#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/ots_builder.hpp"
#include "support/zip_writer.hpp"
#include "timestamp/rfc3161.hpp"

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
  const std::string token = sparse(dir, "token.tsr", verify::kMaxTokenBytes + 1);
  const std::string anchor = sparse(dir, "root.pem", verify::kMaxAnchorBytes + 1);
  const std::string proof = sparse(dir, "proof.ots", verify::kMaxProofBytes + 1);
  const std::string headers = sparse(dir, "headers.txt", verify::kMaxHeadersFileBytes + 1);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"verify", "--tsr", token, bundle}, tooLarge("tsr", token, verify::kMaxTokenBytes)},
      {{"verify", "--tsr", small, "--tsa-root", anchor, bundle}, tooLarge("anchor", anchor, verify::kMaxAnchorBytes)},
      {{"verify", "--ots", proof, bundle}, tooLarge("ots", proof, verify::kMaxProofBytes)},
      {{"verify", "--ots", small, "--btc-headers", headers, bundle},
       tooLarge("btc-headers", headers, verify::kMaxHeadersFileBytes)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult run = runMorra(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

// The evidence files themselves are read by random access, never whole:
// only a regular file is read; a device or a pipe is refused without
// waiting (opening a pipe for reading would wait for a writer).
TEST(EvidenceFiles, DevicesAndPipesEndCleanly) {
  ScratchDir dir;
  const std::string fifo = (dir.path() / "pipe.zip").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string bundle = buildBundle({{"page.html", "x"}});
  const std::string package = dir.write(
      "pkg.zip", buildZip(Files{{"bundle.zip", bundle}, {"bundle.zip.ots", ots::proofFor(bundle, ots::bitcoin(5))}}));
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string outPart;  // a line the report holds; empty: no report
    std::string err;
  };
  const Case cases[] = {
      {{"verify", "/dev/zero"}, 2, "", "error: open zip: read /dev/zero: not a regular file\n"},
      {{"verify", fifo}, 2, "", "error: open zip: read " + fifo + ": not a regular file\n"},
      {{"verify-dossier", "/dev/zero"}, 2, "", "error: read /dev/zero: not a regular file\n"},
      {{"verify-dossier", fifo}, 2, "", "error: read " + fifo + ": not a regular file\n"},
      {{"timeline", "/dev/zero", package}, 1,
       "[FOUT]              /dev/zero\n   kon niet lezen: read /dev/zero: not a regular file\n",
       ""},
      {{"timeline", fifo, package}, 1, "[FOUT]              " + fifo + "\n   kon niet lezen: read " + fifo +
                                            ": not a regular file\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    RunResult run = runMorra(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err, c.err);
    if (c.outPart.empty()) {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_NE(run.out.find(c.outPart), std::string::npos) << run.out;
    }
  }
}

}  // namespace
}  // namespace morra::testing
