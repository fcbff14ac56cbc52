// The OpenTimestamps section of the human report and the "ots" JSON object.
#include <gtest/gtest.h>

#include "ots/ots.hpp"
#include "support/ots_builder.hpp"
#include "util/hex.hpp"
#include "util/json_writer.hpp"
#include "util/sha256.hpp"

namespace morra::verify {
namespace {

namespace ots = testing::ots;

// Sixty-four digits, as a SHA-256 prints in hex. The human report cuts it to the first 16 and an
// ellipsis, a1b2c3d4e5f60718…, while the JSON carries it whole.
const std::string kBundleHex = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";
const std::string kRoot = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

// Each of these three builders sets the fields of its own kind and leaves the rest at their
// defaults. The exact JSON below relies on that: a bitcoin entry there has no uri and no
// unknownTag key.
Attestation bitcoinAt(std::uint64_t height, std::string root) {
  Attestation a;
  a.Kind = "bitcoin";
  a.BlockHeight = height;
  a.MerkleRoot = std::move(root);
  return a;
}
Attestation pendingAt(std::string uri, std::string root) {
  Attestation a;
  a.Kind = "pending";
  a.URI = std::move(uri);
  a.MerkleRoot = std::move(root);
  return a;
}
Attestation unknownAt(std::string tag, std::string root) {
  Attestation a;
  a.Kind = "unknown";
  a.UnknownTag = std::move(tag);
  a.MerkleRoot = std::move(root);
  return a;
}

// The common starting point of the formatting tests, filled in by hand without running the check.
// No btc field is set, so the report has no "btc confirm" line until a test asks for one.
OTSResult readResult() {
  OTSResult r;
  r.OTSPath = "sidecars/capture.ots";
  r.BundleSHA256 = kBundleHex;
  r.OTSFileSHA256 = kBundleHex;
  r.HashesMatch = true;
  // The order counts: the report numbers the entries from 1, and two tests below change the URI of
  // entry 0, the pending one. The last entry holds two edge cases, height 0 and a root of exactly
  // 16 digits.
  r.Attestations = std::vector<Attestation>{
      pendingAt("https://alice.example/cal", kRoot),
      bitcoinAt(523367, kRoot),
      unknownAt("0102030405060708", "00aa"),
      bitcoinAt(0, "0011223344556677"),
  };
  r.Status = "mixed";
  r.Pass = true;
  return r;
}

// The whole section for readResult(), also the prefix of the reports in ConfirmationLines. It
// opens with a newline that sets it apart from the text before it. Pending and unknown lines leave
// out the root, and a height of 0 is still printed.
const std::string kHead =
    "\nots:        PASS\n"
    "  ots file:        sidecars/capture.ots\n"
    "  bundle sha256:   a1b2c3d4e5f60718…\n"
    "  ots digest:      a1b2c3d4e5f60718…  (match)\n"
    "  status:          mixed\n"
    "  attestations:    4\n"
    "    [1] pending  uri=https://alice.example/cal\n"
    "    [2] bitcoin  block=523367  root=ffeeddccbbaa9988…\n"
    "    [3] unknown  tag=0102030405060708\n"
    "    [4] bitcoin  block=0  root=0011223344556677\n";  // 16 digits: shown in full

TEST(OtsReport, AttestationLines) { EXPECT_EQ(FormatHumanReport(readResult()), kHead); }

// Run through the check itself: the magic cannot be read.
TEST(OtsReport, ProofUnreadablePastItsMagic) {
  // The text has 35 bytes, more than the 31 of the magic. A shorter one would end in "unexpected
  // EOF" before the bytes were compared. A bad proof still gives a result, with the failure in its
  // Errors and Pass.
  auto r = VerifyOTSBytes("bundle", "not a proof at all, but long enough", false, "x.ots", std::nullopt);
  ASSERT_TRUE(r);
  // The bundle's hash is there although the proof was not read. The missing digest prints as
  // nothing at all, with no ellipsis, which leaves the wide gap before "(mismatch)".
  EXPECT_EQ(FormatHumanReport(*r),
            "\nots:        FAIL\n"
            "  ots file:        x.ots\n"
            "  bundle sha256:   " +
                util::sha256Hex("bundle").substr(0, 16) +
                "…\n"
                "  ots digest:        (mismatch)\n"
                "  status:          \n"
                "  attestations:    (none)\n"
                "  ! bad magic: magic mismatch at byte 0\n");
}

TEST(OtsReport, ConfirmationLines) {
  struct Case {
    const char* label;
    std::vector<std::uint64_t> confirmed;
    std::vector<std::string> mismatch;
    std::string line;
  };
  // The mismatch count shows only beside a confirmation: mismatch_only reads the same as
  // nothing_found. Mismatches are counted per entry, not per block, so two entries for block 9
  // make "2 MISMATCH".
  const Case cases[] = {
      {"one_confirmed", {523367}, {}, "1 block(s) match supplied roots [523367] (independent Bitcoin confirmation)"},
      {"two_confirmed", {5, 7}, {}, "2 block(s) match supplied roots [5 7] (independent Bitcoin confirmation)"},
      {"confirmed_and_mismatch", {5, 7}, {"block 9: x", "block 9: y"}, "2 confirmed [5 7], 2 MISMATCH"},
      {"mismatch_only", {}, {"block 9: x"}, "no supplied block matched the proof"},
      {"nothing_found", {}, {}, "no supplied block matched the proof"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OTSResult r = readResult();
    // This flag brings out the line, even with both lists empty as in nothing_found.
    r.BTCHeadersProvided = true;
    r.BTCConfirmed = c.confirmed;
    r.BTCMismatch = c.mismatch;
    // Comparing the full text also proves that the mismatch entries themselves are not printed
    // from BTCMismatch.
    EXPECT_EQ(FormatHumanReport(r), kHead + "  btc confirm:     " + c.line + "\n");
  }
}

TEST(OtsReport, ErrorLinesAndUnsafeText) {
  OTSResult r = readResult();
  r.OTSPath = "evil\x1b[2J.ots";
  (*r.Attestations)[0].URI = "https://x/\x07\u202e";
  r.Errors = {"trailing bytes after tree: 3", "btc-headers: block 9: proof commits to aa, supplied \x1b]0;t\x07"};
  std::string report = FormatHumanReport(r);
  EXPECT_NE(report.find("\nots:        PASS\n"), std::string::npos);  // trailing bytes alone keep PASS
  EXPECT_NE(report.find("  ots file:        evil\\x1b[2J.ots\n"), std::string::npos);
  EXPECT_NE(report.find("    [1] pending  uri=https://x/\\a\\u202e\n"), std::string::npos);
  // Taken from the first error mark to the end of the report, so this also checks that the errors
  // keep their order and that nothing follows them.
  EXPECT_EQ(report.substr(report.find("  ! ")),
            "  ! trailing bytes after tree: 3\n"
            "  ! btc-headers: block 9: proof commits to aa, supplied \\x1b]0;t\\a\n");
}

std::string json(const OTSResult& r) {
  util::JsonWriter writer;
  writeJSON(writer, r);
  return writer.text();
}

// Attestations is left unset, which must give null rather than an empty list. Empty strings and
// false values keep their keys, but the btc keys are absent.
TEST(OtsJson, UnreadProofHasNullAttestations) {
  OTSResult r;
  r.OTSPath = "p.ots";
  r.BundleSHA256 = kBundleHex;
  r.Pass = false;
  r.Errors = {"bad magic: unexpected EOF (want 31, have 0)"};
  EXPECT_EQ(json(r), "{\"otsPath\":\"p.ots\",\"bundleSha256\":\"" + kBundleHex +
                         "\",\"otsFileSha256\":\"\",\"hashesMatch\":false,\"attestations\":null,\"status\":\"\","
                         "\"requireBitcoin\":false,\"pass\":false,"
                         "\"errors\":[\"bad magic: unexpected EOF (want 31, have 0)\"]}");
}

TEST(OtsJson, EveryKeyAndTheOmissions) {
  OTSResult r = readResult();
  (*r.Attestations)[0].URI = "https://a/?x=<1>&y";
  r.RequireBitcoin = true;
  r.BTCHeadersProvided = true;
  // The height is repeated on purpose: the list is written as it stands, without merging. The
  // entry at 523367 is in it and gets the state "confirmed"; the one at height 0 is not and gets
  // "unconfirmed".
  r.BTCConfirmed = {523367, 523367};
  r.BTCMismatch = {"block 0: proof commits to 7766554433221100, supplied zz"};
  r.Pass = false;
  r.Errors = {"btc-headers: block 0: proof commits to 7766554433221100, supplied zz"};
  EXPECT_EQ(json(r), "{\"otsPath\":\"sidecars/capture.ots\",\"bundleSha256\":\"" + kBundleHex +
                         "\",\"otsFileSha256\":\"" + kBundleHex +
                         "\",\"hashesMatch\":true,\"attestations\":["
                         "{\"kind\":\"pending\",\"state\":\"pending\",\"uri\":\"https://a/?x=\\u003c1\\u003e\\u0026y\",\"merkleRoot\":\"" +
                         kRoot + "\"},{\"kind\":\"bitcoin\",\"state\":\"confirmed\",\"blockHeight\":523367,\"merkleRoot\":\"" + kRoot +
                         "\"},{\"kind\":\"unknown\",\"state\":\"unknown\",\"unknownTag\":\"0102030405060708\",\"merkleRoot\":\"00aa\"},"
                         "{\"kind\":\"bitcoin\",\"state\":\"unconfirmed\",\"merkleRoot\":\"0011223344556677\"}],"
                         "\"status\":\"mixed\",\"requireBitcoin\":true,\"btcHeadersProvided\":true,"
                         "\"btcConfirmed\":[523367,523367],"
                         "\"btcMismatch\":[\"block 0: proof commits to 7766554433221100, supplied zz\"],\"pass\":false,"
                         "\"errors\":[\"btc-headers: block 0: proof commits to 7766554433221100, supplied zz\"]}");
}

// A header chain's block for an attestation, confirmed or not by either
// rule, in the check's entries, the attestation's line and the JSON.
TEST(OtsReport, ProofOfWorkLines) {
  const std::string bundle = "bundle bytes";
  const std::string digest = util::sha256(bundle);
  // No operation stands between the header and the attestation, so the root it commits to is the
  // bundle's digest itself. That is why the chain block below can take the same digest as its
  // Merkle root.
  const std::string proof = ots::header(digest) + ots::bitcoin(823226);
  const std::string root = util::hexLower(digest);
  // The hash is shortened to its first and last four digits, and the block time 1703733479 is
  // written out in UTC.
  const std::string mined = "  confirmed by proof of work: 0000…e056, 2023-12-28T03:17:59Z, ";
  struct Case {
    std::uint64_t onTop;
    ChainRule rule;
    std::uint64_t checkpoint;
    bool confirmed;
    std::string suffix;
    std::vector<std::string> errors;
    // Two headers on top are refused and one is accepted, so the output must follow the confirmed
    // flag and not judge the depth again. The pair also covers "headers" and "header". Under the
    // linked rule the text leaves out the header count, but the JSON keeps it.
    std::string json;
  } cases[] = {
      {2, ChainRule::Depth, 823000, false, "  not confirmed: only 2 headers on top",
       {"btc-chain: block 823226: not confirmed: only 2 headers on top"},
       "\"headersOnTop\":2,\"rule\":\"depth\",\"checkpointHeight\":823000,\"confirmed\":false"},
      {1, ChainRule::Depth, 823000, true, mined + "1 header on top, above the highest checkpoint at height 823000", {},
       "\"headersOnTop\":1,\"rule\":\"depth\",\"checkpointHeight\":823000,\"confirmed\":true"},
      {9, ChainRule::LinkedToCheckpoint, 824543, true, mined + "linked up to the checkpoint at height 824543", {},
       "\"headersOnTop\":9,\"rule\":\"linked-to-checkpoint\",\"checkpointHeight\":824543,\"confirmed\":true"},
      {9, ChainRule::LinkedToCheckpoint, 824543, false, "  not confirmed: not linked up to the checkpoint at height 824543",
       {"btc-chain: block 823226: not confirmed: not linked up to the checkpoint at height 824543"},
       "\"headersOnTop\":9,\"rule\":\"linked-to-checkpoint\",\"checkpointHeight\":824543,\"confirmed\":false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    ChainCheck chain;
    // The key must be the height the proof attests to; that is how the block and the attestation
    // meet.
    chain.blocks[823226] = ChainBlock{.merkleRoot = root,
                                      .hash = "0000000000000000000365e705dbbea406f6e383f510d400fa23e40eae71e056",
                                      .time = 1703733479,
                                      .headersOnTop = c.onTop,
                                      .rule = c.rule,
                                      .checkpointHeight = c.checkpoint,
                                      .confirmed = c.confirmed};
    auto r = VerifyOTSBytes(bundle, proof, false, "p.ots", std::nullopt, &chain);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Pass, c.confirmed);
    EXPECT_EQ(r->Errors, c.errors);
    // A block confirmed through the chain lands in the same list as other confirmed heights.
    EXPECT_EQ(r->BTCConfirmed, c.confirmed ? std::vector<std::uint64_t>{823226} : std::vector<std::uint64_t>{});
    const std::string report = FormatHumanReport(*r);
    EXPECT_NE(report.find("    [1] bitcoin  block=823226  root=" + root.substr(0, 16) + "…" + c.suffix + "\n"),
              std::string::npos)
        << report;
    // The attestation number starts at 1, like the [1] in the report. The closing "}]" pins
    // confirmed as the last key and this block as the last entry.
    EXPECT_NE(json(*r).find("\"btcChain\":[{\"attestation\":1,\"blockHeight\":823226,\"blockHash\":\"0000000000000000000365e705dbbea406f6e383f510d400fa23e40eae71e056\",\"blockTime\":\"2023-12-28T03:17:59Z\"," +
                            c.json + "}]"),
              std::string::npos)
        << json(*r);
  }
}

// The chain's findings, bounded: with the one proof of verify they stand in
// its entries, the rest counted; where a report lists them once, each proof
// refers to them in one line per kind.
TEST(OtsReport, ChainFindingsInTheProofOrListedOnce) {
  const std::string bundle = "bundle bytes";
  const std::string proof = ots::header(util::sha256(bundle)) + ots::bitcoin(823226);
  // The chain gets findings but no blocks, so nothing in it matches height 823226 and both results
  // end with the "none of the supplied block heights" error.
  ChainCheck chain;
  chain.failures = {"btc-chain: block 5 (00): broken"};
  chain.moreFailures = 2;
  chain.notes = {"btc-chain: 1 header from block 0000…0001 is not linked to a pinned or given checkpoint"};
  chain.moreNotes = 1;
  auto inline_ = VerifyOTSBytes(bundle, proof, false, "p.ots", std::nullopt, &chain);
  ASSERT_TRUE(inline_);
  EXPECT_FALSE(inline_->Pass);
  // Failures come first, then notes, each followed by its count of the rest, in the plural for 2
  // and the singular for 1.
  EXPECT_EQ(inline_->Errors,
            (std::vector<std::string>{"btc-chain: block 5 (00): broken",
                                      "btc-chain: and 2 more runs of headers that break the rules",
                                      "btc-chain: 1 header from block 0000…0001 is not linked to a pinned or given checkpoint",
                                      "btc-chain: and 1 more run of headers not linked to a pinned or given checkpoint",
                                      "btc-headers: none of the supplied block heights appear in this proof"}));
  // Only this flag changes between the two runs, so any difference in the entries comes from it.
  chain.findingsListedOnce = true;
  auto once = VerifyOTSBytes(bundle, proof, false, "p.ots", std::nullopt, &chain);
  ASSERT_TRUE(once);
  EXPECT_FALSE(once->Pass);
  // The totals join listed and unlisted findings: 1 + 2 = 3 failures and 1 + 1 = 2 notes. The last
  // entry concerns this proof rather than the chain, so it stays in full.
  EXPECT_EQ(once->Errors,
            (std::vector<std::string>{
                "btc-chain: 3 runs of headers break the rules (listed once with the header chain)",
                "btc-chain: 2 runs of headers are not linked to a pinned or given checkpoint (listed once with the "
                "header chain)",
                "btc-headers: none of the supplied block heights appear in this proof"}));
}

}  // namespace
}  // namespace morra::verify
