// The check of a proof against a bundle's bytes: header refusals, the status
// rule, require-bitcoin, trailing bytes, the order of Errors, and the
// confirmation against supplied block roots.
#include <gtest/gtest.h>

#include "ots/ots.hpp"
#include "support/ots_builder.hpp"
#include "util/hex.hpp"
#include "util/sha256.hpp"

namespace morra::verify {
namespace {

namespace ots = testing::ots;

// The three constants depend on each other in this order: both hashes are computed from kBundle
// during start-up, and objects of one file are initialised from top to bottom. kDigest holds the
// 32 raw bytes that go into a proof's header, kBundleHex the same digest as hex text, the form in
// which results and messages show it.
const std::string kBundle = "the bundle's bytes";
const std::string kBundleHex = util::sha256Hex(kBundle);
const std::string kDigest = util::sha256(kBundle);

// Runs one proof against kBundle under the fixed name proof.ots. A refused proof still comes back
// as a result with its Errors filled in, so an outer failure is itself a test failure. The
// fallback to a default OTSResult keeps the caller from dereferencing a failed result. EXPECT is
// used because GoogleTest's ASSERT macros need a function that returns void.
OTSResult check(const std::string& proof, bool requireBitcoin = false,
                const std::optional<BlockTable>& blocks = std::nullopt) {
  auto result = VerifyOTSBytes(kBundle, proof, requireBitcoin, "proof.ots", blocks);
  EXPECT_TRUE(result) << "VerifyOTSBytes returns no error";
  return result ? *result : OTSResult{};
}

// Ends each entry with a newline, so one string comparison checks the number, the order and the
// text of the entries. An empty list gives an empty string, which differs from a list holding one
// empty entry.
std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& s : list) out += s + "\n";
  return out;
}

struct HeaderCase {
  const char* label;
  std::string proof;
  std::string error;
  // Hex of the digest read from the header, or empty when the header is refused before its digest
  // has been read in full. It is set for the file-hash ops 0x02, 0x03 and 0x67, because their
  // digest is read first and the op refused afterwards.
  std::string otsFileSha256;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HeaderCase. Without it a failure would dump the struct's raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.label; }

class OtsHeader : public ::testing::TestWithParam<HeaderCase> {};

// Every refusal of the header is the single entry; the tree is not read.
TEST_P(OtsHeader, IsRefused) {
  const HeaderCase& c = GetParam();
  // Require-bitcoin and a block table are both passed on purpose: each could add an entry of its
  // own if the later steps ran, so the comparison with a single entry shows that they did not.
  OTSResult r = check(c.proof, true, BlockTable{{1, "00"}});
  EXPECT_EQ(joined(r.Errors), c.error + "\n");
  EXPECT_FALSE(r.Pass);
  EXPECT_EQ(r.OTSFileSHA256, c.otsFileSha256);
  EXPECT_FALSE(r.HashesMatch);
  EXPECT_FALSE(r.Attestations.has_value());
  EXPECT_EQ(r.Status, "");
  // False although a table was supplied, because the confirmation step is not reached. The three
  // fields below are filled from the inputs even for a refused header.
  EXPECT_FALSE(r.BTCHeadersProvided);
  EXPECT_EQ(r.BundleSHA256, kBundleHex);
  EXPECT_EQ(r.OTSPath, "proof.ots");
  EXPECT_TRUE(r.RequireBitcoin);
}

// Works on its own copy of the string. The index is not checked, so it must be below the length;
// the case below changes byte 16 of the 31 magic bytes.
std::string withByte(std::string s, std::size_t at, char value) {
  s[at] = value;
  return s;
}
// A tree that reads on its own, put behind a bad header so that the refusal can't be blamed on a
// missing tree.
const std::string kTree = ots::bitcoin(5);
// Twenty bytes is the digest length of both SHA-1 and RIPEMD-160, the file-hash ops 0x02 and 0x03.
const std::string k20(20, '\x11');

// The cases go through the header in reading order: magic, version, file-hash op, digest. The
// keccak256 case carries the bundle's own SHA-256 as its digest, yet HashesMatch must stay false,
// since the op is refused before any comparison. The labels become test names, so they must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Refusals, OtsHeader,
    ::testing::Values(
        HeaderCase{"empty", "", "bad magic: unexpected EOF (want 31, have 0)", ""},
        HeaderCase{"short", ots::magic().substr(0, 30), "bad magic: unexpected EOF (want 31, have 30)", ""},
        HeaderCase{"magic_differs", withByte(ots::header(kDigest), 16, 'X') + kTree,
                   "bad magic: magic mismatch at byte 16", ""},
        HeaderCase{"version_missing", ots::magic(), "read version: unexpected EOF", ""},
        HeaderCase{"version_2", ots::magic() + "\x02", "unsupported ots version 2", ""},
        HeaderCase{"version_255", ots::magic() + "\xff\x08", "unsupported ots version 255", ""},
        HeaderCase{"op_missing", ots::magic() + "\x01", "read file-hash op: unexpected EOF", ""},
        HeaderCase{"op_unknown", ots::magic() + "\x01\x05" + kDigest + kTree, "unsupported file-hash op 0x05", ""},
        HeaderCase{"digest_cut", ots::magic() + "\x01\x08" + kDigest.substr(0, 10),
                   "read file digest: unexpected EOF (want 32, have 10)", ""},
        HeaderCase{"sha1_digest_cut", ots::magic() + "\x01\x02" + k20.substr(0, 3),
                   "read file digest: unexpected EOF (want 20, have 3)", ""},
        HeaderCase{"sha1_file_hash", ots::header(k20, 0x02) + kTree, "file-hash op 0x02 not supported by this verifier",
                   util::hexLower(k20)},
        HeaderCase{"ripemd160_file_hash", ots::header(k20, 0x03) + kTree,
                   "file-hash op 0x03 not supported by this verifier", util::hexLower(k20)},
        HeaderCase{"keccak256_file_hash", ots::header(kDigest, 0x67) + kTree,
                   "file-hash op 0x67 not supported by this verifier", kBundleHex}),
    [](const ::testing::TestParamInfo<HeaderCase>& p) { return std::string(p.param.label); });

TEST(OtsCheck, ValidProofPasses) {
  // The fork puts two branches on the file digest, one pending and one bitcoin, which together
  // make the status mixed.
  OTSResult r = check(ots::header(kDigest) + ots::fork() + ots::pending("https://cal") + ots::bitcoin(7));
  EXPECT_TRUE(r.Pass);
  EXPECT_TRUE(r.HashesMatch);
  EXPECT_EQ(r.OTSFileSHA256, kBundleHex);
  EXPECT_EQ(r.Status, "mixed");
  ASSERT_TRUE(r.Attestations);
  // ASSERT stops the test here if the count is wrong, so the subscripts below can't run past the
  // end.
  ASSERT_EQ(r.Attestations->size(), 2u);
  EXPECT_EQ((*r.Attestations)[0].URI, "https://cal");
  EXPECT_EQ((*r.Attestations)[1].BlockHeight, 7u);
  EXPECT_TRUE(r.Errors.empty());
  EXPECT_FALSE(r.BTCHeadersProvided);
}

// The tree is evaluated from the proof's own digest, so a proof made for
// other bytes still yields its attestations and its status.
TEST(OtsCheck, ProofForOtherBytes) {
  const std::string other = util::sha256("other bytes");
  // The mismatch doesn't end the check. The tree is still read, and require-bitcoin adds its own
  // entry after the mismatch.
  OTSResult r = check(ots::header(other) + ots::pending("https://cal"), true);
  EXPECT_FALSE(r.Pass);
  EXPECT_FALSE(r.HashesMatch);
  EXPECT_EQ(joined(r.Errors), "file digest mismatch: bundle sha256=" + kBundleHex +
                                  " ots sha256=" + util::hexLower(other) +
                                  "\n"
                                  "bitcoin attestation required but none present (run `ots upgrade`)\n");
  EXPECT_EQ(r.Status, "pending");
  ASSERT_TRUE(r.Attestations);
  // No operation stands between the header and the attestation, so the message it commits to is
  // the file digest itself.
  EXPECT_EQ((*r.Attestations)[0].MerkleRoot, util::hexLower(other));
}

TEST(OtsCheck, UnreadableTree) {
  // The first branch holds a readable attestation for block 1 before the second one meets op 0x03.
  // That attestation is dropped with the rest of the tree, and neither require-bitcoin nor the
  // table adds an entry. HashesMatch stays true because the digests were compared earlier.
  OTSResult r = check(ots::header(kDigest) + ots::fork() + ots::bitcoin(1) + ots::op(0x03) + ots::bitcoin(2), true,
                      BlockTable{{1, "00"}});
  EXPECT_EQ(joined(r.Errors), "parse tree: ripemd160 not supported by this verifier\n");
  EXPECT_FALSE(r.Pass);
  EXPECT_TRUE(r.HashesMatch);
  EXPECT_FALSE(r.Attestations);
  EXPECT_EQ(r.Status, "");
  EXPECT_FALSE(r.BTCHeadersProvided);
}

TEST(OtsCheck, TrailingBytesLeavePassAlone) {
  OTSResult r = check(ots::header(kDigest) + ots::bitcoin(1) + "abc");
  EXPECT_EQ(joined(r.Errors), "trailing bytes after tree: 3\n");
  // Errors has an entry here and Pass is still true, so Pass can't be worked out from Errors being
  // empty.
  EXPECT_TRUE(r.Pass);
  EXPECT_EQ(r.Status, "bitcoin");
}

// Each tree is checked twice, without and with require-bitcoin. An unknown attestation decides the
// status when it stands alone and is ignored beside a bitcoin or pending one. Without the
// requirement even a tree of unknown attestations passes.
TEST(OtsCheck, StatusRuleAndRequireBitcoin) {
  struct Case {
    const char* label;
    std::string tree;
    std::string status;
    bool passWhenRequired;
  };
  const Case cases[] = {
      {"bitcoin", ots::bitcoin(1), "bitcoin", true},
      {"pending", ots::pending("u"), "pending", false},
      {"mixed", ots::fork() + ots::bitcoin(1) + ots::pending("u"), "mixed", true},
      {"unknown_only", ots::fork() + ots::unknown() + ots::unknown(), "unknown", false},
      {"unknown_beside_bitcoin", ots::fork() + ots::unknown() + ots::bitcoin(1), "bitcoin", true},
      {"unknown_beside_pending", ots::fork() + ots::pending("u") + ots::unknown(), "pending", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OTSResult plain = check(ots::header(kDigest) + c.tree, false);
    EXPECT_EQ(plain.Status, c.status);
    EXPECT_TRUE(plain.Pass);
    EXPECT_TRUE(plain.Errors.empty());
    OTSResult required = check(ots::header(kDigest) + c.tree, true);
    EXPECT_EQ(required.Pass, c.passWhenRequired);
    EXPECT_EQ(joined(required.Errors),
              c.passWhenRequired ? "" : "bitcoin attestation required but none present (run `ots upgrade`)\n");
  }
}

TEST(OtsCheck, ErrorsFollowTheSteps) {
  const std::string other = util::sha256("other bytes");
  // One proof trips four steps at once: the digest of other bytes, two stray bytes, no bitcoin
  // attestation, and a table whose height 9 is not in the proof. The expected text fixes their
  // order.
  OTSResult r = check(ots::header(other) + ots::pending("u") + "zz", true, BlockTable{{9, "ab"}});
  EXPECT_EQ(joined(r.Errors), "file digest mismatch: bundle sha256=" + kBundleHex +
                                  " ots sha256=" + util::hexLower(other) +
                                  "\n"
                                  "trailing bytes after tree: 2\n"
                                  "bitcoin attestation required but none present (run `ots upgrade`)\n"
                                  "btc-headers: none of the supplied block heights appear in this proof\n");
  EXPECT_FALSE(r.Pass);
}

// A proof with attestations at heights 100 (on the file digest) and 200 (on
// its SHA-256).
const std::string kTwoBlocks =
    ots::header(kDigest) + ots::fork() + ots::bitcoin(100) + ots::op(ots::kSha256) + ots::bitcoin(200);
const std::string kRoot100 = kBundleHex;
// The sha256 operation hashes the 32 raw bytes of kDigest and not its hex text, so the root at
// height 200 is the SHA-256 of a SHA-256.
const std::string kRoot200 = util::sha256Hex(kDigest);

std::string upper(std::string s) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF, and char may be signed.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(OtsConfirm, Outcomes) {
  struct Case {
    const char* label;
    std::string proof;
    BlockTable blocks;
    std::string confirmed;  // heights, space-separated
    // The expected BTCMismatch entries, each ended by a newline and without the prefix they carry
    // in Errors.
    std::string mismatch;
    bool pass;
  };
  const std::string explorer100 = reverseHex(kRoot100);
  // The message shows the committed root in explorer order, the reverse of the proof's bytes, and
  // the supplied root as it was given.
  const std::string mismatch100 = "block 100: proof commits to " + explorer100 + ", supplied beef\n";
  // Confirmed heights come in the proof's order: both_heights names 200 first in its table and
  // still expects 100 200. One row serves every attestation at its height, so same_height_twice
  // lists 100 twice. A single mismatch fails the proof even when another height confirms.
  const Case cases[] = {
      {"internal_order", kTwoBlocks, {{100, kRoot100}}, "100", "", true},
      {"explorer_order", kTwoBlocks, {{100, explorer100}}, "100", "", true},
      {"explorer_upper_case_with_spaces", kTwoBlocks, {{100, "  " + upper(explorer100) + "\t"}}, "100", "", true},
      {"both_heights", kTwoBlocks, {{200, kRoot200}, {100, kRoot100}}, "100 200", "", true},
      {"other_heights_ignored", kTwoBlocks, {{100, kRoot100}, {999, "ab"}}, "100", "", true},
      {"mismatch", kTwoBlocks, {{100, "beef"}}, "", mismatch100, false},
      {"confirmed_and_mismatch", kTwoBlocks, {{100, "beef"}, {200, reverseHex(kRoot200)}}, "200", mismatch100, false},
      {"empty_root_never_matches",
       kTwoBlocks,
       {{200, ""}},
       "",
       "block 200: proof commits to " + reverseHex(kRoot200) + ", supplied \n",
       false},
      {"same_height_twice",
       ots::header(kDigest) + ots::fork() + ots::bitcoin(100) + ots::bitcoin(100),
       {{100, kRoot100}},
       "100 100",
       "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OTSResult r = check(c.proof, false, c.blocks);
    EXPECT_TRUE(r.BTCHeadersProvided);
    std::string confirmed;
    for (std::uint64_t h : r.BTCConfirmed) confirmed += (confirmed.empty() ? "" : " ") + std::to_string(h);
    EXPECT_EQ(confirmed, c.confirmed);
    EXPECT_EQ(joined(r.BTCMismatch), c.mismatch);
    // Rebuilds Errors from the mismatches with their prefix, which shows that each mismatch is
    // repeated there and that nothing else is added.
    std::string errors;
    for (const std::string& m : r.BTCMismatch) errors += "btc-headers: " + m + "\n";
    EXPECT_EQ(joined(r.Errors), errors);
    EXPECT_EQ(r.Pass, c.pass);
  }
}

TEST(OtsConfirm, NoSuppliedHeightInTheProof) {
  OTSResult pendingOnly = check(ots::header(kDigest) + ots::pending("u"), false, BlockTable{{100, kRoot100}});
  EXPECT_TRUE(pendingOnly.BTCHeadersProvided);
  EXPECT_FALSE(pendingOnly.Pass);
  EXPECT_EQ(joined(pendingOnly.Errors), "btc-headers: none of the supplied block heights appear in this proof\n");

  // The supplied root is the one the proof commits to at height 100, but it stands under 300. Rows
  // are matched by height first, so it counts for nothing.
  OTSResult otherHeight = check(kTwoBlocks, false, BlockTable{{300, kRoot100}});
  EXPECT_FALSE(otherHeight.Pass);
  EXPECT_EQ(joined(otherHeight.Errors), "btc-headers: none of the supplied block heights appear in this proof\n");
}

TEST(OtsConfirm, AnEmptyTableIsNoTable) {
  // The optional holds a table with no rows. Were it treated as supplied, no height could match
  // and the proof would fail as in the test above.
  OTSResult r = check(kTwoBlocks, false, BlockTable{});
  EXPECT_FALSE(r.BTCHeadersProvided);
  EXPECT_TRUE(r.Pass);
}

TEST(OtsConfirm, RootComparison) {
  // Bytes are reversed as pairs of digits, so 0a0b0c becomes 0c0b0a and not c0b0a0. Upper-case
  // input comes back in lower case, and text that isn't whole hex bytes is returned as it is.
  EXPECT_EQ(reverseHex("0a0b0c"), "0c0b0a");
  EXPECT_EQ(reverseHex("0A0B"), "0b0a");
  EXPECT_EQ(reverseHex("abc"), "abc");  // odd length: unchanged
  EXPECT_EQ(reverseHex("zz00"), "zz00");
  EXPECT_EQ(reverseHex(""), "");

  EXPECT_TRUE(merkleMatches("0a0b", "0a0b"));
  EXPECT_TRUE(merkleMatches("0a0b", " 0B0A\t"));
  EXPECT_TRUE(merkleMatches("0A0B", "0b0a"));
  EXPECT_TRUE(merkleMatches("0a0b", "\u00a00a0b\u3000"));  // Unicode white space at the ends
  EXPECT_FALSE(merkleMatches("0a0b", "0a0c"));
  // White space is trimmed at the ends but not inside, and a longer root that starts with the
  // right bytes is no match either.
  EXPECT_FALSE(merkleMatches("0a0b", "0a 0b"));
  EXPECT_FALSE(merkleMatches("0a0b", ""));
  EXPECT_FALSE(merkleMatches("0a0b", "0a0b00"));
}

}  // namespace
}  // namespace morra::verify
