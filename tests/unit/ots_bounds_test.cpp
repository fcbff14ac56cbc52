// Hostile proofs end with the reader's bound errors, the work budget scaled
// to the proof's size among them; the largest legitimate
// shapes (a 16 MiB append, deep forks up to the limit) still read.
#include <gtest/gtest.h>

#include <random>

#include "ots/ots_reader.hpp"
#include "support/ots_builder.hpp"

namespace morra::verify {
namespace {

namespace ots = testing::ots;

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
