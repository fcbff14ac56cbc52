// Every path on the command line is opened without waiting and read only
// when it is a regular file; a report that cannot be written to standard
// output is an error, not a success.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/ots_builder.hpp"
#include "support/zip_writer.hpp"

namespace morra::testing {
namespace {

// A pipe named as a sidecar or anchor would block the open for good if it
// were opened for reading in the ordinary way; each is refused at once.
TEST(NamedFiles, PipesAndDevicesAreRefusedWithoutWaiting) {
  ScratchDir dir;
  const std::string fifo = (dir.path() / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string bundleBytes = buildBundle({{"page.html", "x"}});
  const std::string bundle = dir.write("bundle.zip", bundleBytes);
  const std::string token = dir.write("token.tsr", "not a token");
  const std::string proof = dir.write("proof.ots", ots::proofFor(bundleBytes, ots::bitcoin(5)));
  auto refused = [](const std::string& what, const std::string& path) {
    return "error: read " + what + ": read " + path + ": not a regular file\n";
  };
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"verify", "--tsr", fifo, bundle}, refused("tsr", fifo)},
      {{"verify", "--ots", fifo, bundle}, refused("ots", fifo)},
      {{"verify", "--tsr", token, "--tsa-root", fifo, bundle}, refused("anchor", fifo)},
      {{"verify", "--ots", proof, "--btc-headers", fifo, bundle}, refused("btc-headers", fifo)},
      {{"verify", "--tsr", "/dev/zero", bundle}, refused("tsr", "/dev/zero")},
      {{"verify", "--ots", proof, "--btc-headers", "/dev/null", bundle}, refused("btc-headers", "/dev/null")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult run = runMorra(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

// Output that does not arrive (a full disk, a reader that went away) ends
// with exit code 2 and the reason, whatever the checks found.
TEST(StandardOutput, FailedWritesAreErrors) {
  ScratchDir dir;
  const std::string bundleBytes = buildBundle({{"page.html", "x"}});
  const std::string bundle = dir.write("bundle.zip", bundleBytes);
  // A bundle whose check fails (exit code 1 when the report is written).
  const std::string failing =
      dir.write("failing.zip", buildZip(Files{{"manifest.json", manifestFor({{"page.html", "x"}})}, {"page.html", "y"}}));
  const std::string package = dir.write(
      "pkg.zip", buildZip(Files{{"bundle.zip", bundleBytes}, {"bundle.zip.ots", ots::proofFor(bundleBytes, ots::bitcoin(5))}}));
  const std::string otherBytes = buildBundle({{"page.html", "z"}});
  const std::string otherPackage = dir.write(
      "pkg2.zip", buildZip(Files{{"bundle.zip", otherBytes}, {"bundle.zip.ots", ots::proofFor(otherBytes, ots::bitcoin(5))}}));
  const std::string full = "error: write: no space left on device\n";
  const std::string closed = "error: write: broken pipe\n";
  struct Case {
    std::vector<std::string> args;
    Stdout target;
    std::string err;
  };
  const Case cases[] = {
      {{"verify", bundle}, Stdout::DevFull, full},
      {{"verify", "--json", bundle}, Stdout::DevFull, full},
      {{"verify", failing}, Stdout::DevFull, full},
      {{"verify", bundle}, Stdout::ClosedPipe, closed},
      {{"verify", "--json", bundle}, Stdout::ClosedPipe, closed},
      {{"timeline", package, otherPackage}, Stdout::DevFull, full},
      {{"list-pinned"}, Stdout::DevFull, full},
      {{"version"}, Stdout::DevFull, full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back() + (c.target == Stdout::DevFull ? " > /dev/full" : " | closed"));
    RunResult run = runMorra(c.args, c.target);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, c.err);
  }
}

// Two keys of manifest.json that name one field: readers that match keys
// exactly, or keep the first value, would read another address.
TEST(ManifestKeys, DuplicateKeysAreParseErrors) {
  ScratchDir dir;
  const std::string artifacts = R"("artifacts":[{"name":"page.html","sha256":")" + sha256HexOf("x") + R"(","size":1}])";
  struct Case {
    const char* name;
    std::string manifest;
    std::string err;
  };
  const Case cases[] = {
      {"exact", R"({"schema":"quillharbor.morra/manifest@v1","sourceUrl":"https://example.org/","sourceUrl":"https://forged.example/",)" + artifacts + "}",
       "error: parse manifest.json: duplicate key \"sourceUrl\"\n"},
      {"case variant", R"({"schema":"quillharbor.morra/manifest@v1","sourceUrl":"https://example.org/","SourceURL":"https://forged.example/",)" + artifacts + "}",
       "error: parse manifest.json: duplicate key \"SourceURL\"\n"},
      {"in an entry", R"({"schema":"quillharbor.morra/manifest@v1","sourceUrl":"https://example.org/","artifacts":[{"name":"page.html","sha256":")" +
           sha256HexOf("x") + R"(","size":1,"Sha256":"00"}]})",
       "error: parse manifest.json: duplicate key \"Sha256\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bundle = dir.write("bundle.zip", buildZip(Files{{"manifest.json", c.manifest}, {"page.html", "x"}}));
    for (bool json : {false, true}) {
      RunResult run = runMorra(json ? std::vector<std::string>{"verify", "--json", bundle} : std::vector<std::string>{"verify", bundle});
      EXPECT_EQ(run.exitCode, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, c.err);
    }
  }
}

}  // namespace
}  // namespace morra::testing
