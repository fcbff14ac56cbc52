// End to end: what the header chain confirms below the checkpoints, in every
// report of every command, and the chain's findings listed once for a whole
// dossier or timeline. Real headers of epoch 408 (tests/data/bitcoin) stop
// short of the pinned checkpoint 824543 above them, or reach it (with a given
// checkpoint below it that they link up); a made-up proof cannot commit a
// bundle to a real block's root, so the proofs here carry that root as their
// file digest: their attestation is checked against the chain while the
// digest itself mismatches the bundle.
#include <gtest/gtest.h>

#include "ots/block_header.hpp"
#include "ots/btc_chain.hpp"
#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/ots_builder.hpp"
#include "support/zip_writer.hpp"
#include "util/hex.hpp"

namespace morra::testing {
namespace {

constexpr std::uint64_t kFirst = 822528;
constexpr std::uint64_t kBlock = 823200;

std::string epoch408() {
  static const std::string bytes = readTestFile(testData("bitcoin/headers-822528-824543.bin"));
  return bytes;
}
std::string headerAt(std::uint64_t height) { return epoch408().substr((height - kFirst) * 80, 80); }
std::string hashAt(std::uint64_t height) {
  const std::string header = headerAt(height);
  return verify::displayHash(
      verify::blockHash(std::span<const unsigned char, 80>(reinterpret_cast<const unsigned char*>(header.data()), 80)));
}
// The block's Merkle root as the header holds it (internal byte order).
std::string rootAt(std::uint64_t height) { return headerAt(height).substr(36, 32); }
// The headers from the first of epoch 408 up to height.
std::string headersUpTo(std::uint64_t height) { return epoch408().substr(0, (height - kFirst + 1) * 80); }

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class ChainReports : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = buildBundle({{"page.html", "<html></html>"}});
    bundlePath_ = dir_.write("bundle.zip", bundle_);
    proofBytes_ = ots::header(rootAt(kBlock)) + ots::bitcoin(kBlock);
    proofPath_ = dir_.write("p.ots", proofBytes_);
    chainPath_ = dir_.write("chain.bin", headersUpTo(823300));
    linkedChainPath_ = dir_.write("linked.bin", epoch408());
  }

  // The verify report of the proof with the attestation's words and the
  // findings after the digest's.
  std::string verifyReport(const std::string& standing, const std::string& confirm,
                           const std::string& findings) const {
    const std::string digest = sha256HexOf(bundle_);
    const std::string root = util::hexLower(rootAt(kBlock));
    return "source:     https://example.org/page\n"
           "captured:   2026-11-01T10:00:00Z\n"
           "artifacts:  1\n"
           "\n"
           "  [OK  ] page.html          b633a587c652d023…\n"
           "\n"
           "result:     PASS  (1 pass, 0 fail, 0 extra, 0 missing)\n"
           "\nots:        FAIL\n  ots file:        " +
           proofPath_ + "\n  bundle sha256:   " + digest.substr(0, 16) + "…\n  ots digest:      " +
           root.substr(0, 16) + "…  (mismatch)\n  status:          bitcoin\n  attestations:    1\n" +
           "    [1] bitcoin  block=823200  root=" + root.substr(0, 16) + "…  " + standing + "\n" + confirm +
           "  ! file digest mismatch: bundle sha256=" + digest + " ots sha256=" + root + "\n" + findings;
  }

  // A package of a bundle and this proof.
  std::string package(const std::string& text, const std::string& capturedAt) const {
    const std::string bundle = buildBundle({{"text.txt", text}}, "https://example.org/page", capturedAt);
    return buildZip(Files{{"bundle.zip", bundle}, {"bundle.zip.ots", proofBytes_}});
  }

  ScratchDir dir_;
  std::string bundle_;
  std::string bundlePath_;
  std::string proofBytes_;
  std::string proofPath_;
  std::string chainPath_;
  std::string linkedChainPath_;  // the whole epoch, up to the pinned 824543
};

// Headers mined on 823200 that stop short of the checkpoint above it once
// confirmed it by their depth; now only a link up to a checkpoint does (here
// a given one, itself linked up to the pinned one), and every form of the
// report says which rule decided.
TEST_F(ChainReports, BelowACheckpointOnlyTheLinkUpConfirms) {
  const std::string given = "823250:" + hashAt(823250);
  const std::string unlinked = "not confirmed: not linked up to the checkpoint at height 824543";
  const std::string noMatch = "  btc confirm:     no supplied block matched the proof\n";
  expectRuns({
      {"short_of_the_pinned_checkpoint",
       {"verify", "--ots", proofPath_, "--btc-chain", chainPath_, bundlePath_},
       1,
       verifyReport(unlinked, noMatch, "  ! btc-chain: block 823200: " + unlinked + "\n"),
       ""},
  });
  RunResult linked = runMorra({"verify", "--ots", proofPath_, "--btc-chain", linkedChainPath_, "--btc-checkpoint",
                               given, bundlePath_});
  EXPECT_EQ(linked.exitCode, 1);
  EXPECT_NE(linked.out.find("    [1] bitcoin  block=823200  root=" + util::hexLower(rootAt(kBlock)).substr(0, 16) +
                            "…  confirmed by proof of work: " + verify::shortBlockHash(hashAt(kBlock)) + ", "),
            std::string::npos)
      << linked.out;
  EXPECT_NE(linked.out.find(", linked up to the checkpoint at height 823250\n"
                            "  btc confirm:     1 block(s) match supplied roots [823200] (independent Bitcoin "
                            "confirmation)\n"),
            std::string::npos)
      << linked.out;

  struct Form {
    const char* name;
    std::vector<std::string> extra;
    std::string unlinkedText;
    std::string linkedText;
  } forms[] = {
      {"json", {"--json"},
       "\"headersOnTop\":100,\"rule\":\"linked-to-checkpoint\",\"checkpointHeight\":824543,\"confirmed\":false",
       "\"headersOnTop\":1343,\"rule\":\"linked-to-checkpoint\",\"checkpointHeight\":823250,\"confirmed\":true"},
      {"html", {"--html"}, "not confirmed by proof of work</span>: not linked up to the checkpoint at height 824543",
       ", linked up to the checkpoint at height 823250"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    std::vector<std::string> args = {"verify", "--ots", proofPath_, "--btc-chain", chainPath_};
    args.insert(args.end(), form.extra.begin(), form.extra.end());
    std::vector<std::string> withCheckpoint = {"verify", "--ots", proofPath_, "--btc-chain", linkedChainPath_,
                                               "--btc-checkpoint", given};
    withCheckpoint.insert(withCheckpoint.end(), form.extra.begin(), form.extra.end());
    args.push_back(bundlePath_);
    withCheckpoint.push_back(bundlePath_);
    RunResult r = runMorra(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(form.unlinkedText), std::string::npos) << r.out;
    RunResult l = runMorra(withCheckpoint);
    EXPECT_EQ(l.exitCode, 1);
    EXPECT_NE(l.out.find(form.linkedText), std::string::npos) << l.out;
  }
}

// The Dutch reports of such a proof say that it was made for other bytes
// rather than name its block, in the text and the HTML of a dossier exhibit
// (its OTS line shown where a bitcoin attestation is demanded) and of a
// timeline capture; their JSON documents keep the chain's rule for the block.
TEST_F(ChainReports, TheDutchReportsSayTheProofIsOfOtherBytes) {
  const std::string dossier =
      dir_.write("dossier.zip", buildZip(Files{{"exhibit-01-een.zip", package("een\n", "2026-11-07T08:00:00Z")}}));
  const std::string first = dir_.write("a.zip", package("een\n", "2026-11-07T08:00:00Z"));
  const std::string second = dir_.write("b.zip", package("twee\n", "2026-11-07T09:00:00Z"));
  const std::string given = "823250:" + hashAt(823250);
  const std::string otherBytes = "bewijs hoort niet bij deze bundel (gemaakt voor andere bytes)";
  const std::string unlinkedRule = "\"rule\":\"linked-to-checkpoint\",\"checkpointHeight\":824543,\"confirmed\":false";
  const std::string linkedRule = "\"rule\":\"linked-to-checkpoint\",\"checkpointHeight\":823250,\"confirmed\":true";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string part;
    std::size_t times;
  } cases[] = {
      {"dossier", {"verify-dossier", "--ots-require-bitcoin", "--btc-chain", chainPath_, dossier},
       "   OTS                 : " + otherBytes + "\n", 1},
      {"dossier_linked",
       {"verify-dossier", "--ots-require-bitcoin", "--btc-chain", linkedChainPath_, "--btc-checkpoint", given, dossier},
       "   OTS                 : " + otherBytes + "\n", 1},
      {"dossier_json", {"verify-dossier", "--json", "--btc-chain", chainPath_, dossier}, unlinkedRule, 1},
      {"dossier_json_linked",
       {"verify-dossier", "--json", "--btc-chain", linkedChainPath_, "--btc-checkpoint", given, dossier}, linkedRule,
       1},
      // In the exhibits' table and in the exhibit's own section.
      {"dossier_html", {"verify-dossier", "--html", "--ots-require-bitcoin", "--btc-chain", chainPath_, dossier},
       otherBytes, 2},
      {"timeline", {"timeline", "--btc-chain", chainPath_, first, second}, "OTS : " + otherBytes + "\n", 2},
      {"timeline_linked", {"timeline", "--btc-chain", linkedChainPath_, "--btc-checkpoint", given, first, second},
       "OTS : " + otherBytes + "\n", 2},
      {"timeline_json", {"timeline", "--json", "--btc-chain", chainPath_, first, second}, unlinkedRule, 2},
      {"timeline_json_linked",
       {"timeline", "--json", "--btc-chain", linkedChainPath_, "--btc-checkpoint", given, first, second}, linkedRule,
       2},
      // On the time axis and in each capture's facts.
      {"timeline_html", {"timeline", "--html", "--btc-chain", chainPath_, first, second}, otherBytes, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = runMorra(c.args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(countOf(r.out, c.part), c.times) << r.out;
    EXPECT_EQ(countOf(r.out, "blok 823200"), 0u) << r.out;
  }
}

// A chain of hundreds of unlinked headers over a dossier of twenty exhibits
// (and a timeline of three captures) is read once: its notes are listed once,
// the first kMaxChainFindings and the count of the rest, and each proof
// refers to them in one line; the output no longer grows with exhibits times
// headers.
TEST_F(ChainReports, FindingsAreListedOncePerReport) {
  std::string unlinked;
  for (std::uint64_t h = kFirst + 1; h < kFirst + 601; h += 2) unlinked += headerAt(h);  // 300 runs of one
  const std::string chain = dir_.write("unlinked.bin", unlinked);
  Files exhibits;
  for (int i = 1; i <= 20; ++i) {
    const std::string name = std::string("exhibit-") + (i < 10 ? "0" : "") + std::to_string(i) + "-p.zip";
    exhibits.emplace_back(name, package("tekst " + std::to_string(i) + "\n", "2026-11-07T08:00:00Z"));
  }
  const std::string dossier = dir_.write("dossier20.zip", buildZip(exhibits));
  std::vector<std::string> captures;
  for (int i = 1; i <= 3; ++i) {
    captures.push_back(dir_.write("c" + std::to_string(i) + ".zip",
                                  package("tekst " + std::to_string(i) + "\n", "2026-11-07T0" + std::to_string(i) + ":00:00Z")));
  }
  const std::string note = " is not linked to a pinned or given checkpoint";
  const std::string reference =
      "btc-chain: 300 runs of headers are not linked to a pinned or given checkpoint (listed once with the header "
      "chain)";
  const std::size_t listed = verify::kMaxChainFindings;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::size_t references;  // one per proof in the JSON documents, none in the texts
    std::string rest;
  } cases[] = {
      {"dossier_text", {"verify-dossier", "--btc-chain", chain, dossier}, 0,
       "   ! … en nog 280 reeks(en) headers niet gekoppeld aan een ingebouwd of opgegeven checkpoint\n"},
      {"dossier_json", {"verify-dossier", "--json", "--btc-chain", chain, dossier}, 20, "\"moreNotes\":280"},
      {"dossier_html", {"verify-dossier", "--html", "--btc-chain", chain, dossier}, 0, "… en nog 280 reeks(en)"},
      {"timeline_text", {"timeline", "--btc-chain", chain, captures[0], captures[1], captures[2]}, 0,
       "   ! … en nog 280 reeks(en) headers niet gekoppeld aan een ingebouwd of opgegeven checkpoint\n"},
      {"timeline_json", {"timeline", "--json", "--btc-chain", chain, captures[0], captures[1], captures[2]}, 3,
       "\"moreNotes\":280"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = runMorra(c.args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(countOf(r.out, note), listed);
    EXPECT_EQ(countOf(r.out, reference), c.references);
    EXPECT_EQ(countOf(r.out, c.rest), 1u) << r.out.substr(0, 4000);
  }
}

}  // namespace
}  // namespace morra::testing
