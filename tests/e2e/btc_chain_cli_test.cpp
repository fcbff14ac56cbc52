// End to end: verify --ots with --btc-chain (real headers of epoch 408,
// tests/data/bitcoin), --btc-checkpoint and --btc-min-depth, over a test
// bundle whose proof names a block of that epoch. A made-up proof cannot
// commit to a real block's root, so the chain here refuses, fails or stops;
// the confirmation by a real proof is in realworld/ots_proofs_test.cpp.
#include <gtest/gtest.h>

#include "ots/block_header.hpp"
#include "ots/btc_checkpoints.hpp"
#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/ots_builder.hpp"
#include "util/hex.hpp"
#include "util/sha256.hpp"

namespace morra::testing {
namespace {

// Drives the verify command over one small bundle and compares the exit code, standard output and
// standard error with texts built here. SetUp writes the bundle and derives the digest and root
// that proof() and report() share; each test then writes its own header files into the scratch
// directory and names them in the flags. Findings about a readable chain give exit code 1 with the
// full report on standard output, while unusable input gives exit code 2, no report and one error
// line. The text below opens the verify report, so it must change together with the bundle made in
// SetUp.
const std::string kBundleReport =
    "source:     https://example.org/page\n"
    "captured:   2026-11-01T10:00:00Z\n"
    "artifacts:  1\n"
    "\n"
    "  [OK  ] page.html          b633a587c652d023…\n"
    "\n"
    "result:     PASS  (1 pass, 0 fail, 0 extra, 0 missing)\n";
// In display order, the reverse of the bytes a header stores, because the error message for a
// contradicted checkpoint prints it that way.
const std::string kHash824543 = "00000000000000000001595b16989798f8997d89ac778ccc7d0d6c7e88ab4ec9";
// First height of epoch 408: 408 * 2016 = 822528. The epoch's last block is 822528 + 2015 =
// 824543.
constexpr std::uint64_t kFirst = 822528;

class BtcChainCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The content decides the page.html hash printed in kBundleReport; other content here needs
    // another hash there.
    const std::string bundle = buildBundle({{"page.html", "<html></html>"}});
    bundlePath_ = dir_.write("bundle.zip", bundle);
    digest_ = util::sha256(bundle);
    digestHex_ = util::hexLower(digest_);
    // Repeats by hand the operations proof() writes: append the byte 01, then hash. If the two
    // drift apart, the expected root no longer matches the reported one.
    root_ = util::hexLower(util::sha256(digest_ + "\x01"));
    // The raw bytes, 80 per header, for cutting and altering; chain_ keeps the path of the same
    // file for the command line.
    epoch408_ = readTestFile(testData("bitcoin/headers-822528-824543.bin"));
    chain_ = testData("bitcoin/headers-822528-824543.bin");
  }

  // A proof over the bundle whose one bitcoin attestation names height.
  std::string proof(std::uint64_t height) {
    // The height in the file name lets one test hold proofs for several heights side by side. The
    // operations must run in this order for the attestation to stand on root_.
    return dir_.write("p" + std::to_string(height) + ".ots", ots::header(digest_) + ots::append("\x01") +
                                                                ots::op(ots::kSha256) + ots::bitcoin(height));
  }

  // The report of such a proof, with its lines below the attestation;
  // mark follows the attestation's root.
  std::string report(const std::string& path, std::uint64_t height, const std::string& below,
                     const std::string& mark = "") const {
    // Digests and root are cut to their first 16 hex digits, as the text report shows them. The
    // root stays in the proof's own byte order here, unlike in the findings, which print it
    // reversed.
    return kBundleReport + "\nots:        FAIL\n  ots file:        " + path + "\n  bundle sha256:   " +
           digestHex_.substr(0, 16) + "…\n  ots digest:      " + digestHex_.substr(0, 16) +
           "…  (match)\n  status:          bitcoin\n  attestations:    1\n    [1] bitcoin  block=" +
           std::to_string(height) + "  root=" + root_.substr(0, 16) + "…" + mark + "\n" + below;
  }

  // Header 824543 starts at byte (824543 - 822528) * 80 = 161200. A height below kFirst wraps
  // around in unsigned arithmetic and makes substr throw, so callers must stay within the epoch.
  std::string headerAt(std::uint64_t height) const { return epoch408_.substr((height - kFirst) * 80, 80); }
  std::string explorerRoot(std::uint64_t height) const {
    // The Merkle root follows the 4-byte version and the 32-byte previous block hash, hence offset
    // 36. Reversing it gives the order in which explorers and the findings print it.
    std::string root = headerAt(height).substr(36, 32);
    return util::hexLower(std::string(root.rbegin(), root.rend()));
  }

  ScratchDir dir_;
  std::string bundlePath_;
  std::string digest_;
  std::string digestHex_;
  std::string root_;
  std::string epoch408_;
  std::string chain_;
};

TEST_F(BtcChainCli, FindingsFailTheProof) {
  const std::string at824543 = proof(824543);
  // Lies outside the epoch, so no supplied header speaks about this proof and the rows using it
  // show the chain's own finding plus the "none" line.
  const std::string at900000 = proof(900000);
  std::string flipped = epoch408_;
  // Byte 40 of a header lies inside its Merkle root (bytes 36 to 67), so the hash changes while
  // nBits, at byte 72, keeps the target named in the expected finding. For block 823000 the byte
  // is 472 * 80 + 40 = 37800.
  flipped[(823000 - kFirst) * 80 + 40] = static_cast<char>(flipped[(823000 - kFirst) * 80 + 40] ^ 0x10);
  std::string brokenHeader = flipped.substr((823000 - kFirst) * 80, 80);
  const std::string flippedPath = dir_.write("flipped.bin", flipped);
  // The headers of 823000 to 823011 as text, one per line of 160 hex digits. They end well before
  // the pinned 824543, so nothing ties them to a checkpoint.
  const std::string twelvePath = dir_.write("twelve.txt", [&] {
    std::string text;
    for (std::uint64_t h = 823000; h < 823012; ++h) text += util::hexLower(headerAt(h)) + "\n";
    return text;
  }());
  const std::string rootBytes = *util::decodeHex(root_);
  // The contradiction finding prints the proof's root in display order, so that it can be compared
  // with the explorer's root beside it.
  const std::string reversedRoot(rootBytes.rbegin(), rootBytes.rend());
  const std::string noMatch = "  btc confirm:     no supplied block matched the proof\n";
  const std::string none = "  ! btc-headers: none of the supplied block heights appear in this proof\n";
  // The message names the altered block by its new hash, which therefore has to be computed from
  // the altered bytes.
  const std::string brokenHash = verify::displayHash(verify::blockHash(
      std::span<const unsigned char, 80>(reinterpret_cast<const unsigned char*>(brokenHeader.data()), 80)));

  // The first two rows expect the same report: a linked checkpoint further down changes nothing
  // about the contradiction at 824543. The temporary strings behind the spans live until the whole
  // call ends, so hashing them inside a row is sound.
  expectRuns({
      {"root_differs",
       {"verify", "--ots", at824543, "--btc-chain", chain_, bundlePath_},
       1,
       report(at824543, 824543,
              noMatch + "  ! btc-headers: block 824543: proof commits to " +
                  util::hexLower(reversedRoot) +
                  ", supplied " + explorerRoot(824543) + "\n",
              "  (CONTRADICTS the block data)"),
       ""},
      // A given checkpoint that the headers link up to the pinned one is taken.
      {"given_checkpoint_linked_up",
       {"verify", "--ots", at824543, "--btc-chain", chain_, "--btc-checkpoint",
        "823250:" + verify::displayHash(verify::blockHash(std::span<const unsigned char, 80>(
                        reinterpret_cast<const unsigned char*>(headerAt(823250).data()), 80))),
        bundlePath_},
       1,
       report(at824543, 824543,
              noMatch + "  ! btc-headers: block 824543: proof commits to " + util::hexLower(reversedRoot) +
                  ", supplied " + explorerRoot(824543) + "\n",
              "  (CONTRADICTS the block data)"),
       ""},
      {"height_not_in_the_chain",
       {"verify", "--ots", at900000, "--btc-chain", chain_, bundlePath_},
       1,
       report(at900000, 900000, noMatch + none),
       ""},
      {"flipped_bit",
       {"verify", "--ots", at900000, "--btc-chain", flippedPath, bundlePath_},
       1,
       report(at900000, 900000,
              noMatch + "  ! btc-chain: block 823000 (" + brokenHash +
                  "): hash above the target of its nBits 0x1703e8b3\n" + none),
       ""},
      {"not_linked",
       {"verify", "--ots", at900000, "--btc-chain", twelvePath, bundlePath_},
       1,
       report(at900000, 900000,
              noMatch + "  ! btc-chain: 12 headers from block " +
                  verify::shortBlockHash(verify::displayHash(verify::blockHash(std::span<const unsigned char, 80>(
                      reinterpret_cast<const unsigned char*>(headerAt(823000).data()), 80)))) +
                  " are not linked to a pinned or given checkpoint\n" + none),
       ""},
  });
}

// The proof and bundle are well formed in each row, so the error comes from the chain or
// checkpoint flags alone.
TEST_F(BtcChainCli, UnusableInputEndsWithExitCode2) {
  const std::string at824543 = proof(824543);
  const std::string line = util::hexLower(headerAt(kFirst));
  // Two whole headers and one stray byte: 2 * 80 + 1 = 161.
  const std::string truncated = dir_.write("truncated.bin", epoch408_.substr(0, 161));
  const std::string nonHex =
      dir_.write("nonhex.txt", "# epoch 408\r\n\r\n" + line + "\r\n" + line + "\n\n\n" + line.substr(1) + "g\n");
  const std::string empty = dir_.write("empty.bin", "");
  const std::string missing = (dir_.path() / "missing.bin").string();
  // Pairs height 824000 with the hash of block 824001, a block that is in the chain but one place
  // higher. The expected message strips the seven characters "824000:" to get the bare hash.
  const std::string wrongHeight = "824000:" + verify::displayHash(verify::blockHash(
                                                  std::span<const unsigned char, 80>(reinterpret_cast<const unsigned char*>(
                                                                                         headerAt(824001).data()),
                                                                                     80)));
  // A given checkpoint below the pinned 824543 whose run stops short of it,
  // and one at the top of headers mined on the pinned 2015.
  const std::string shortRun = dir_.write("short.bin", epoch408_.substr(0, (823300 - kFirst + 1) * 80));
  // Block 823250 is inside the short run, which ends at 823300, so the checkpoint itself is found
  // and only the link up to 824543 is lacking.
  const std::string at823250 = verify::displayHash(verify::blockHash(std::span<const unsigned char, 80>(
      reinterpret_cast<const unsigned char*>(headerAt(823250).data()), 80)));
  // Seven headers on top of block 2015 take heights 2016 to 2022, far short of the next pinned
  // checkpoint at 4031.
  const std::string forkHeaders = ots::headersOn(verify::pinnedEpochs()[0].lastHash, 7);
  const std::string fork = dir_.write("fork.bin", forkHeaders);
  // The seventh header starts at byte 6 * 80 = 480; its hash is given as the checkpoint for height
  // 2022.
  const std::string forkTop = verify::displayHash(verify::blockHash(std::span<const unsigned char, 80>(
      reinterpret_cast<const unsigned char*>(forkHeaders.data() + 6 * 80), 80)));
  const std::vector<std::string> base = {"verify", "--ots", at824543};
  // Puts a row's flags between the proof and the bundle path, which has to come last as the
  // positional argument.
  auto with = [&](std::vector<std::string> flags) {
    std::vector<std::string> args = base;
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back(bundlePath_);
    return args;
  };
  // The depth row uses 5, one below the least accepted value of 6. The last row supplies a root
  // for block 824000 by hand that differs from the chain's, which ends the run instead of becoming
  // a finding in the report.
  expectRuns({
      {"truncated", with({"--btc-chain", truncated}), 2, "",
       "error: btc-chain: " + truncated + ": size 161 is not a multiple of 80 bytes\n"},
      {"non_hex", with({"--btc-chain", nonHex}), 2, "",
       "error: btc-chain: " + nonHex + ": line 7: not a block header (want 160 hex digits)\n"},
      {"empty", with({"--btc-chain", empty}), 2, "", "error: btc-chain: " + empty + ": no block headers\n"},
      {"missing", with({"--btc-chain", missing}), 2, "",
       "error: read btc-chain: open " + missing + ": no such file or directory\n"},
      {"device", with({"--btc-chain", "/dev/zero"}), 2, "",
       "error: read btc-chain: read /dev/zero: not a regular file\n"},
      {"against_pinned", with({"--btc-chain", chain_, "--btc-checkpoint", "824543:" + std::string(64, '0')}), 2, "",
       "error: --btc-checkpoint \"824543:" + std::string(64, '0') +
           "\": contradicts the pinned checkpoint 824543:" + kHash824543 + "\n"},
      {"wrong_height", with({"--btc-chain", chain_, "--btc-checkpoint", wrongHeight}), 2, "",
       "error: btc-chain: " + chain_ + ": block " + wrongHeight.substr(7) +
           " is checkpoint 824000 but stands at height 824001\n"},
      {"given_checkpoint_short_of_the_pinned", with({"--btc-chain", shortRun, "--btc-checkpoint", "823250:" + at823250}),
       2, "",
       "error: --btc-checkpoint 823250: block " + at823250 +
           " is not linked to the pinned checkpoint at height 824543 by the headers of " + shortRun + "\n"},
      {"given_checkpoint_on_a_fork", with({"--btc-chain", fork, "--btc-checkpoint", "2022:" + forkTop}), 2, "",
       "error: --btc-checkpoint 2022: block " + forkTop +
           " is not linked to the pinned checkpoint at height 4031 by the headers of " + fork + "\n"},
      {"bad_checkpoint", with({"--btc-chain", chain_, "--btc-checkpoint", "824543"}), 2, "",
       "error: --btc-checkpoint \"824543\": want height:blockhash\n"},
      {"shallow_depth", with({"--btc-chain", chain_, "--btc-min-depth", "5"}), 2, "",
       "error: --btc-min-depth \"5\": want a number of at least 6\n"},
      {"row_disagrees", with({"--btc-chain", chain_, "--btc-block", "824000:beef"}), 2, "",
       "error: btc-chain: block 824000: the chain's root " + explorerRoot(824000) + ", supplied beef\n"},
  });
}

// Without a proof the chain is not even opened.
TEST_F(BtcChainCli, NoProofNoChain) {
  // Both values would be errors if used: the path does not exist and "x" is not a number. The
  // plain bundle report with exit code 0 shows that neither is looked at without --ots.
  RunResult r = runMorra({"verify", "--btc-chain", (dir_.path() / "missing").string(), "--btc-min-depth", "x",
                          bundlePath_});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBundleReport);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace morra::testing
