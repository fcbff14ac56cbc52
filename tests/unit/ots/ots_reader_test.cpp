// The proof reader: varuints and varbytes, the tree walk with its forks and
// operations, the attestation payloads, every reader error, and the bounds
// that end hostile proofs.
#include "ots/ots_reader.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/ots_builder.hpp"
#include "util/hex.hpp"
#include "util/sha256.hpp"

namespace morra::verify {
namespace {

namespace ots = testing::ots;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// The message at the root of every tree below: the bytes 00 01 .. 1f.
std::string rootMessage() {
  std::string m;
  for (int i = 0; i < 32; ++i) m += static_cast<char>(i);
  return m;
}
const std::string kRootHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// One line per attestation, every field shown, so a failure says what differs.
std::string describe(const std::vector<Attestation>& list) {
  std::string out;
  for (const Attestation& a : list) {
    out += a.Kind + " uri=" + a.URI + " height=" + std::to_string(a.BlockHeight) + " tag=" + a.UnknownTag +
           " root=" + a.MerkleRoot + "\n";
  }
  return out;
}
std::string btc(std::uint64_t height, const std::string& root) {
  return "bitcoin uri= height=" + std::to_string(height) + " tag= root=" + root + "\n";
}
std::string pend(const std::string& uri, const std::string& root) {
  return "pending uri=" + uri + " height=0 tag= root=" + root + "\n";
}
std::string unk(const std::string& tag, const std::string& root) {
  return "unknown uri= height=0 tag=" + tag + " root=" + root + "\n";
}

std::string hexOf(const std::string& data) { return util::hexLower(data); }

// Reads tree with the root message; the attestations as described, or
// "error: " and the reader's message.
std::string readTree(const std::string& tree) {
  otsParser reader(tree);
  auto list = reader.parseTimestamp(rootMessage());
  if (!list) return "error: " + list.error().message;
  return describe(*list);
}

TEST(OtsVaruint, ReadsFromTheStream) {
  struct Case {
    std::string in;
    std::string want;  // the value, or the error
    std::size_t consumed;
  };
  const Case cases[] = {
      {bytes({0x00}), "0", 1},
      {bytes({0x7f}), "127", 1},
      {bytes({0x80, 0x01}), "128", 2},
      {bytes({0x80, 0x00}), "0", 2},  // longer than needed is accepted
      {bytes({0xe5, 0x8e, 0x26, 0x99}), "624485", 3},
      // Ten bytes, the last below 0x80: its lowest bit is bit 63.
      {bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}), "18446744073709551615", 10},
      {bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), "0", 10},
      // Any higher bit of the tenth byte needs more than 64 bits: refused, never cut.
      {bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7e}), "varint too long", 10},
      {bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02}), "varint too long", 10},
      {bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x41}), "varint too long", 10},
      {bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}), "varint too long", 10},
      {bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}), "varint too long", 10},
      {"", "unexpected EOF", 0},
      {bytes({0x80, 0x80}), "unexpected EOF", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(util::hexLower(c.in));
    otsParser reader(c.in);
    auto value = reader.readVaruint();
    EXPECT_EQ(value ? std::to_string(*value) : value.error().message, c.want);
    EXPECT_EQ(c.in.size() - reader.remaining(), c.consumed);
  }
}

TEST(OtsVaruint, ReadsFromAPayload) {
  struct Case {
    std::string in;
    std::string want;
    std::size_t size;
  };
  const Case cases[] = {
      {bytes({0x05, 0xaa}), "5", 1},
      {bytes({0x80, 0x00}), "0", 2},
      {bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}), "18446744073709551615", 10},
      {bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}), "varint too long", 0},
      {"", "varint truncated", 0},
      {bytes({0x80}), "varint truncated", 0},
      {bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), "varint truncated", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(util::hexLower(c.in));
    auto value = readVaruintFrom(c.in);
    EXPECT_EQ(value ? std::to_string(value->value) : value.error().message, c.want);
    if (value) {
      EXPECT_EQ(value->size, c.size);
    }
  }
}

TEST(OtsVarbytes, LengthLimitAndTruncation) {
  const std::string atLimit = ots::varuint(kMaxVarbytesLength) + std::string(kMaxVarbytesLength, 'x') + "tail";
  otsParser limit(atLimit);
  auto body = limit.readVarbytes();
  ASSERT_TRUE(body) << body.error().message;
  EXPECT_EQ(body->size(), 16777216u);
  EXPECT_EQ(limit.remaining(), 4u);

  const std::string tooLong = ots::varuint(kMaxVarbytesLength + 1) + "xx";
  otsParser over(tooLong);
  EXPECT_EQ(over.readVarbytes().error().message, "varbytes too long: 16777217");
  EXPECT_EQ(over.remaining(), 2u);  // nothing read past the length

  const std::string shortBody = ots::varuint(5) + "ab";
  otsParser cut(shortBody);
  EXPECT_EQ(cut.readVarbytes().error().message, "unexpected EOF (want 5, have 2)");
  EXPECT_EQ(cut.remaining(), 2u);  // readBytes does not move on failure
}

TEST(OtsVarbytes, FromAPayload) {
  const std::string payload = ots::varbytes("abc") + "ignored";
  auto ok = readVarbytesFrom(payload);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "abc");
  EXPECT_EQ(readVarbytesFrom(ots::varuint(5) + "ab").error().message, "varbytes truncated: need 5, have 2");
  EXPECT_EQ(readVarbytesFrom("").error().message, "varint truncated");
  // No 2^24 limit inside a payload: only what the payload holds counts.
  EXPECT_EQ(readVarbytesFrom(ots::varuint(std::uint64_t{1} << 40)).error().message,
            "varbytes truncated: need 1099511627776, have 0");
}

TEST(OtsReader, ExpectReportsTheFirstDifference) {
  const std::string magic = ots::magic();
  const std::string proof = magic + "rest";
  otsParser good(proof);
  EXPECT_TRUE(good.expect(kOtsMagic));
  EXPECT_EQ(good.remaining(), 4u);

  for (std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{30}}) {
    std::string bad = magic;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    bad[30] = static_cast<char>(bad[30] ^ 0x02);  // a later difference is not the one reported
    otsParser reader(bad);
    EXPECT_EQ(reader.expect(kOtsMagic).error().message, "magic mismatch at byte " + std::to_string(at));
  }
  const std::string cut = magic.substr(0, 12);
  otsParser shortProof(cut);
  EXPECT_EQ(shortProof.expect(kOtsMagic).error().message, "unexpected EOF (want 31, have 12)");
}

TEST(OtsReader, ByteReadsAndUnread) {
  const std::string proof = bytes({0x01, 0x02});
  otsParser reader(proof);
  EXPECT_FALSE(reader.eof());
  EXPECT_EQ(*reader.readByte(), 0x01);
  reader.unreadByte();
  EXPECT_EQ(*reader.readByte(), 0x01);
  EXPECT_EQ(*reader.readByte(), 0x02);
  EXPECT_TRUE(reader.eof());
  EXPECT_EQ(reader.readByte().error().message, "unexpected EOF");
  EXPECT_EQ(reader.readBytes(1).error().message, "unexpected EOF (want 1, have 0)");
}

TEST(OtsReader, DigestLengthsAndHashes) {
  EXPECT_EQ(cryptoOpDigestLen(0x02), 20u);
  EXPECT_EQ(cryptoOpDigestLen(0x03), 20u);
  EXPECT_EQ(cryptoOpDigestLen(0x08), 32u);
  EXPECT_EQ(cryptoOpDigestLen(0x67), 32u);
  for (int op : {0x00, 0x01, 0x04, 0x09, 0xf0, 0xf3, 0xff}) {
    EXPECT_FALSE(cryptoOpDigestLen(static_cast<std::uint8_t>(op))) << op;
  }
  EXPECT_EQ(util::hexLower(runHash("sha1", "abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(util::hexLower(runHash("sha256", "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

struct TreeCase {
  const char* label;
  std::string tree;
  std::string want;  // describe() of the attestations, or "error: ..."
};
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.label; }

class OtsTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(OtsTree, Reads) { EXPECT_EQ(readTree(GetParam().tree), GetParam().want); }

const std::string kSha256Root = hexOf(util::sha256(rootMessage()));

INSTANTIATE_TEST_SUITE_P(
    Walk, OtsTree,
    ::testing::Values(
        TreeCase{"attestation_on_the_file_digest", ots::bitcoin(5), btc(5, kRootHex)},
        TreeCase{"fork_then_operation", ots::fork() + ots::bitcoin(1) + ots::op(ots::kSha256) + ots::bitcoin(2),
                 btc(1, kRootHex) + btc(2, kSha256Root)},
        // A branch's operations never reach its siblings.
        TreeCase{"branches_start_from_the_fork_message",
                 ots::fork() + ots::append("zz") + ots::pending("a") + ots::fork() + ots::op(ots::kReverse) +
                     ots::pending("b") + ots::pending("c"),
                 pend("a", kRootHex + "7a7a") +
                     pend("b", "1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100") +
                     pend("c", kRootHex)},
        TreeCase{"nested_forks_in_file_order",
                 ots::fork() + ots::append("\x01") + ots::fork() + ots::bitcoin(1) + ots::append("\x02") +
                     ots::bitcoin(2) + ots::prepend("\x03") + ots::bitcoin(3),
                 btc(1, kRootHex + "01") + btc(2, kRootHex + "0102") + btc(3, "03" + kRootHex)},
        TreeCase{"repeated_attestation_listed_each_time", ots::fork() + ots::unknown() + ots::unknown(),
                 unk("0102030405060708", kRootHex) + unk("0102030405060708", kRootHex)},
        TreeCase{"sha1", ots::op(ots::kSha1) + ots::bitcoin(7), btc(7, hexOf(util::sha1(rootMessage())))},
        TreeCase{"sha256", ots::op(ots::kSha256) + ots::bitcoin(7), btc(7, kSha256Root)},
        TreeCase{"append_empty_keeps_the_message", ots::append("") + ots::bitcoin(7), btc(7, kRootHex)},
        TreeCase{"prepend_three_bytes", ots::prepend("abc") + ots::bitcoin(7), btc(7, "616263" + kRootHex)},
        TreeCase{"hexlify_gives_ascii_hex", ots::op(ots::kHexlify) + ots::bitcoin(7), btc(7, hexOf(kRootHex))},
        TreeCase{"hexlify_then_sha256_hashes_the_text",
                 ots::op(ots::kHexlify) + ots::op(ots::kSha256) + ots::bitcoin(7),
                 btc(7, hexOf(util::sha256(kRootHex)))},
        TreeCase{"bitcoin_payload_extra_bytes_ignored", ots::attestation(ots::kBitcoinTag, ots::varuint(300) + "x"),
                 btc(300, kRootHex)},
        TreeCase{"bitcoin_height_zero", ots::bitcoin(0), btc(0, kRootHex)},
        TreeCase{"pending_uri_kept_byte_for_byte",
                 ots::attestation(ots::kPendingTag, ots::varbytes("h\x1b[2J\xff") + "more"),
                 pend("h\x1b[2J\xff", kRootHex)},
        TreeCase{"unknown_tag_payload_not_looked_at", ots::attestation("\x01\x02\x03\x04\x05\x06\x07\x08", ""),
                 unk("0102030405060708", kRootHex)},
        TreeCase{"empty_tree", "", "error: unexpected EOF"},
        TreeCase{"fork_at_the_end", ots::fork(), "error: unexpected EOF"},
        TreeCase{"fork_after_fork", ots::fork() + ots::fork() + ots::bitcoin(1), "error: unknown op 0xff"},
        TreeCase{"unknown_op", ots::op(0x04) + ots::bitcoin(1), "error: unknown op 0x04"},
        TreeCase{"ripemd160", ots::op(ots::kRipemd160) + ots::bitcoin(1),
                 "error: ripemd160 not supported by this verifier"},
        TreeCase{"keccak256", ots::op(ots::kKeccak256) + ots::bitcoin(1),
                 "error: keccak256 not supported by this verifier"},
        // Refused even on a branch that leads only to an unknown attestation,
        // and the error passes up unchanged from the depth it was met.
        TreeCase{"unsupported_op_deep_in_a_side_branch",
                 ots::fork() + ots::op(ots::kSha256) + ots::fork() + ots::op(ots::kRipemd160) + ots::unknown() +
                     ots::bitcoin(1) + ots::bitcoin(2),
                 "error: ripemd160 not supported by this verifier"},
        TreeCase{"operation_at_the_end", ots::op(ots::kSha256), "error: unexpected EOF"},
        TreeCase{"append_argument_too_long", ots::op(ots::kAppend) + ots::varuint(16777217),
                 "error: varbytes too long: 16777217"},
        TreeCase{"append_argument_cut", ots::op(ots::kAppend) + ots::varuint(4) + "ab",
                 "error: unexpected EOF (want 4, have 2)"},
        TreeCase{"append_length_too_long",
                 ots::op(ots::kAppend) + bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}),
                 "error: varint too long"},
        // A length of 2^64 once wrapped to 0 and read as an empty argument.
        TreeCase{"append_length_beyond_64_bits",
                 ots::op(ots::kAppend) + bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}) +
                     ots::bitcoin(1),
                 "error: varint too long"},
        TreeCase{"bitcoin_height_beyond_64_bits",
                 ots::attestation(ots::kBitcoinTag,
                                  bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}) + "\x05"),
                 "error: bitcoin payload: varint too long"},
        TreeCase{"tag_cut", std::string(1, '\0') + "\x05\x88\x96", "error: unexpected EOF (want 8, have 3)"},
        TreeCase{"payload_length_missing", std::string(1, '\0') + std::string(ots::kBitcoinTag),
                 "error: unexpected EOF"},
        TreeCase{"bitcoin_payload_empty", ots::attestation(ots::kBitcoinTag, ""),
                 "error: bitcoin payload: varint truncated"},
        TreeCase{"bitcoin_payload_runs_out", ots::attestation(ots::kBitcoinTag, "\x80\x80"),
                 "error: bitcoin payload: varint truncated"},
        TreeCase{"pending_payload_short", ots::attestation(ots::kPendingTag, ots::varuint(5) + "ab"),
                 "error: pending payload: varbytes truncated: need 5, have 2"},
        TreeCase{"pending_payload_empty", ots::attestation(ots::kPendingTag, ""),
                 "error: pending payload: varint truncated"},
        // The first error ends the read: nothing of the earlier branches survives.
        TreeCase{"error_after_good_branches", ots::fork() + ots::bitcoin(1) + ots::op(0x05) + ots::bitcoin(2),
                 "error: unknown op 0x05"}),
    [](const ::testing::TestParamInfo<TreeCase>& p) { return std::string(p.param.label); });

TEST(OtsTree, StopsBehindTheLastAttestation) {
  std::string tree = ots::fork() + ots::bitcoin(1) + ots::bitcoin(2) + "xyz";
  otsParser reader(tree);
  ASSERT_TRUE(reader.parseTimestamp(rootMessage()));
  EXPECT_EQ(reader.remaining(), 3u);
}

// A long chain of operations is walked without recursion: the call stack
// does not grow with the depth of the tree.
TEST(OtsTree, LongChainOfOperations) {
  std::string tree = ots::repeat(ots::op(ots::kReverse), 1000001) + ots::bitcoin(9);
  EXPECT_EQ(readTree(tree), btc(9, "1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100"));
}

// Hostile proofs end with the reader's bound errors, the work budget scaled
// to the proof's size among them; the largest legitimate
// shapes (a 16 MiB append, deep forks up to the limit) still read.

const std::string kDigest(32, '\x5a');
// The largest argument the format allows.
std::string big() { return std::string(kMaxVarbytesLength, 'b'); }

// The number of attestations read, or "error: " and the message.
std::string outcome(const std::string& tree) {
  otsParser reader(tree);
  auto list = reader.parseTimestamp(kDigest);
  if (!list) return "error: " + list.error().message;
  return std::to_string(list->size());
}

// Trees are built when their case runs: several are tens of MiB.
struct BoundCase {
  const char* label;
  std::string (*tree)();
  std::string want;
};
void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.label; }

class OtsBounds : public ::testing::TestWithParam<BoundCase> {};

const std::string kProcessedError = "the budget's error";

// kProcessedError stands for the error naming the budget of the tree's size.
TEST_P(OtsBounds, EndsAsExpected) {
  const std::string tree = GetParam().tree();
  const std::string want = GetParam().want == kProcessedError ? "error: operations process more than " +
                                                                    std::to_string(processedBudget(tree.size())) +
                                                                    " bytes"
                                                              : GetParam().want;
  EXPECT_EQ(outcome(tree), want);
}

const std::string kForkDepthError = "error: forks nest deeper than 1024 levels";
const std::string kLiveError = "error: messages along one path exceed 67108864 bytes";

// n forks each opened by a reverse, closed by one attestation per level.
std::string nestedForks(std::size_t n) {
  return ots::repeat(ots::fork() + ots::op(ots::kReverse), n) + ots::bitcoin(1) + ots::repeat(ots::bitcoin(2), n);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, OtsBounds,
    ::testing::Values(
        BoundCase{"forks_at_the_depth_limit", [] { return nestedForks(1024); }, "1025"},
        BoundCase{"forks_past_the_depth_limit", [] { return nestedForks(1025); }, kForkDepthError},
        // 21 bytes of hexlify would double the message to 64 MiB; the budget
        // of so small a proof ends it long before.
        BoundCase{"hexlify_doubling", [] { return ots::repeat(ots::op(ots::kHexlify), 30) + ots::bitcoin(1); },
                  kProcessedError},
        // Twenty hexlify and eight reverse: once tens of MiB of work.
        BoundCase{"hexlify_then_reverse",
                  [] {
                    return ots::repeat(ots::op(ots::kHexlify), 20) + ots::repeat(ots::op(ots::kReverse), 8) +
                           ots::bitcoin(1);
                  },
                  kProcessedError},
        // A proof that is itself large has room to match: 16 MiB of argument
        // hexlified and hashed.
        BoundCase{"hexlify_within_a_large_proof",
                  [] { return ots::append(big()) + ots::op(ots::kHexlify) + ots::op(ots::kSha256) + ots::bitcoin(1); },
                  "1"},
        BoundCase{"one_16mib_append_then_hash",
                  [] { return ots::append(big()) + ots::op(ots::kSha256) + ots::bitcoin(1); }, "1"},
        BoundCase{"one_16mib_append_attested_directly", [] { return ots::append(big()) + ots::bitcoin(1); }, "1"},
        BoundCase{"four_16mib_appends", [] { return ots::repeat(ots::append(big()), 4) + ots::bitcoin(1); },
                  kLiveError},
        // Open forks keep their messages: three copies of a 16 MiB message
        // plus the one being built pass the limit, though each alone is small.
        BoundCase{
            "forks_keep_their_messages",
            [] { return ots::append(big()) + ots::repeat(ots::fork() + ots::op(ots::kReverse), 3) + ots::bitcoin(1); },
            kLiveError},
        BoundCase{"same_operations_without_forks",
                  [] {
                    return ots::append(big()) + ots::repeat(ots::op(ots::kReverse), 3) + ots::op(ots::kSha256) +
                           ots::bitcoin(1);
                  },
                  "1"},
        // Reversing a large message grows nothing but costs time.
        BoundCase{"repeated_reverse_of_16mib",
                  [] { return ots::append(big()) + ots::repeat(ots::op(ots::kReverse), 20) + ots::bitcoin(1); },
                  kProcessedError},
        BoundCase{"16mib_of_small_operations",
                  [] { return ots::repeat(ots::op(ots::kReverse), kMaxVarbytesLength) + ots::bitcoin(1); },
                  kProcessedError},
        BoundCase{"attestations_at_the_limit",
                  [] { return ots::repeat(ots::fork() + ots::bitcoin(1), 9999) + ots::bitcoin(2); }, "10000"},
        BoundCase{"too_many_attestations",
                  [] { return ots::repeat(ots::fork() + ots::bitcoin(1), 10000) + ots::bitcoin(2); },
                  "error: more than 10000 attestations"},
        BoundCase{"large_message_attested_twice",
                  [] { return ots::append(big()) + ots::fork() + ots::bitcoin(1) + ots::bitcoin(2); },
                  "error: attestation texts exceed 67108864 bytes"}),
    [](const ::testing::TestParamInfo<BoundCase>& p) { return std::string(p.param.label); });

// Random trees drawn mostly from operation and marker bytes: every one ends,
// with attestations or an error, and none takes the process down.
TEST(OtsBounds, RandomTreesEnd) {
  const int kAlphabet[] = {0x00, 0xff, 0x02, 0x08, 0xf0, 0xf1, 0xf2, 0xf3, 0x01, 0x10, 0x80, 0x83, 0x05};
  std::mt19937 random(20240601);
  for (int round = 0; round < 300; ++round) {
    std::string tree;
    std::size_t length = 1 + random() % 4096;
    for (std::size_t i = 0; i < length; ++i) {
      tree += static_cast<char>(random() % 4 == 0 ? random() % 256 : kAlphabet[random() % std::size(kAlphabet)]);
    }
    otsParser reader(tree);
    auto list = reader.parseTimestamp(kDigest);
    if (list) {
      EXPECT_FALSE(list->empty());
    }
  }
}

}  // namespace
}  // namespace morra::verify
