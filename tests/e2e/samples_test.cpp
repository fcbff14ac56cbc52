// The shipped samples tell one story: every sample's proof walks up one
// Merkle tree to the root of the one demo block, so the single line of
// sample-blocks.txt confirms the bare bundle, the package, each dossier
// exhibit and each timeline capture, with their tokens and without them;
// another root for that block contradicts each one.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "support/e2e.hpp"
#include "support/zip_writer.hpp"
#include "zip/zip.hpp"

namespace morra::testing {
namespace {

// Runs verify, verify-dossier and timeline over the example files and checks the exit code, an
// empty error stream and how often a telling phrase occurs in the report. Variants without
// time-stamp tokens are made first, by unpacking the samples, dropping the token member and
// writing the rest to a scratch directory. The case table then pairs originals and variants with
// block data that confirms, contradicts or is left out.
const std::string kExamples = std::string(MORRA_SOURCE_DIR) + "/examples/";
const std::string kBlocks = kExamples + "sample-blocks.txt";
// Flag and value are joined by "=", so the pair fits in one element of an argument list.
const std::string kContradicting = "--btc-block=871234:" + std::string(64, '0');

// The zip's members, each passed through change (which may drop one by
// returning none), stored again in their order.
std::string rezip(const std::string& zipBytes,
                  const std::function<std::optional<std::string>(const std::string&, std::string)>& change) {
  auto zip = util::ZipArchive::openBytes(zipBytes);
  EXPECT_TRUE(zip.has_value());
  std::vector<std::pair<std::string, std::string>> members;
  // An archive that didn't open ends the loop at once, and the result is a zip without members;
  // the expectation above has already recorded the failure.
  for (std::size_t i = 0; zip && i < zip->members().size(); ++i) {
    auto data = zip->read(i, 1 << 20);
    EXPECT_TRUE(data.has_value());
    // Only an empty optional drops a member: an empty string is still a value, so a member without
    // content is kept.
    if (auto kept = change(zip->members()[i].name, data ? *data : std::string())) {
      members.emplace_back(zip->members()[i].name, std::move(*kept));
    }
  }
  return buildZip(members);
}

// A package without its time-stamp token.
std::string withoutToken(const std::string& package) {
  return rezip(package, [](const std::string& name, std::string data) -> std::optional<std::string> {
    // Compares the whole member name, so a file of that name inside a folder would stay.
    if (name == "timestamp.tsr") return std::nullopt;
    return data;
  });
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Moves on by the full length of the phrase, so matches don't overlap: "aa" occurs twice in
  // "aaaa". The phrase must not be empty, or the search would stay at one position for ever.
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
  return n;
}

TEST(Samples, OneBlockLineConfirmsEverySample) {
  ScratchDir dir;
  const std::string dossierNoTokens = dir.write(
      "dossier.zip", rezip(readTestFile(kExamples + "sample-dossier.zip"),
                           [](const std::string& name, std::string data) -> std::optional<std::string> {
                             // An exhibit is itself a zip, so it is unpacked and rebuilt within
                             // the outer one; the dossier's other members pass through unchanged.
                             return name.starts_with("exhibits/") ? withoutToken(data) : data;
                           }));
  std::vector<std::string> capturesNoTokens;
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "capture-" + std::to_string(i) + ".zip";
    // Stored from index 0, so capture-3 is element 2; the timeline cases rely on this when they
    // name the captures in the order 3, 1, 2.
    capturesNoTokens.push_back(dir.write(name, withoutToken(readTestFile(kExamples + name))));
  }
  const std::string package = kExamples + "sample-package.zip";
  const std::string packageNoToken = dir.write("package.zip", withoutToken(readTestFile(package)));
  const std::string confirmed = "btc confirm:     1 block(s) match supplied roots [871234]";
  // Stops before the root, so the phrase matches whichever root the proof commits to.
  const std::string contradicted = "btc-headers: block 871234: proof commits to ";
  const std::string dutchConfirmed = "blok 871234 (bevestigd)";

  // Without tokens the dossier depends on the block data: with it both exhibits are verified and
  // the exit code is 0, without it both are unverified and the code is 1.
  const struct {
    const char* label;
    std::vector<std::string> args;
    int exitCode;
    std::string shown;  // in the report, times
    // An exact count, not a minimum: two for the dossier's exhibits and three for the captures, so
    // one unconfirmed item fails the case.
    std::size_t times;
  } cases[] = {
      {"bare_bundle_with_token",
       {"verify", "--tsr", kExamples + "sample-bundle.zip.tsr", "--tsa-root", kExamples + "demo-tsa-root.pem", "--ots",
        kExamples + "sample-bundle.zip.ots", "--btc-headers", kBlocks, kExamples + "sample-bundle.zip"},
       0, confirmed, 1},
      {"bare_bundle_proof_alone",
       {"verify", "--ots", kExamples + "sample-bundle.zip.ots", "--btc-headers", kBlocks,
        kExamples + "sample-bundle.zip"},
       0, confirmed, 1},
      {"package", {"verify", "--btc-headers", kBlocks, package}, 0, confirmed, 1},
      {"package_without_token", {"verify", "--btc-headers", kBlocks, packageNoToken}, 0, confirmed, 1},
      {"package_contradicted", {"verify", kContradicting, package}, 1, contradicted, 1},
      {"dossier",
       {"verify-dossier", "--ots-require-bitcoin", "--btc-headers", kBlocks, kExamples + "sample-dossier.zip"},
       0, dutchConfirmed, 2},
      {"dossier_without_tokens", {"verify-dossier", "--btc-headers", kBlocks, dossierNoTokens}, 0, "[GEVERIFIEERD    ]", 2},
      {"dossier_without_tokens_or_block_data", {"verify-dossier", dossierNoTokens}, 1, "[NIET GEVERIFIEERD]", 2},
      {"timeline",
       {"timeline", "--btc-headers", kBlocks, kExamples + "capture-3.zip", kExamples + "capture-1.zip",
        kExamples + "capture-2.zip"},
       0, dutchConfirmed, 3},
      {"timeline_without_tokens",
       {"timeline", "--btc-headers", kBlocks, capturesNoTokens[2], capturesNoTokens[0], capturesNoTokens[1]}, 0,
       dutchConfirmed, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult r = runMorra(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    // Holds for the cases with exit code 1 too: a failed verification is told in the report, not
    // on the error stream.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(count(r.out, c.shown), c.times) << r.out;
  }
}

}  // namespace
}  // namespace morra::testing
