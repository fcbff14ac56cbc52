// The header chain on real main-chain headers (tests/data/bitcoin, see its
// README): runs anchored both ways, a stale block, broken headers and
// unusable files.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cli/btc_chain_flags.hpp"
#include "ots/block_header.hpp"
#include "ots/btc_chain.hpp"
#include "ots/btc_checkpoints.hpp"
#include "ots/btc_target.hpp"
#include "support/bitcoin_headers.hpp"
#include "support/e2e.hpp"
#include "support/ots_builder.hpp"
#include "util/hex.hpp"

namespace morra::verify {
namespace {

using testing::epochBoundaries;
using testing::fromHex;
using testing::headerSpan;
using testing::readTestFile;
using testing::testData;

constexpr std::uint64_t kFirst = 822528;  // the first header of epoch 408
constexpr std::uint64_t kLast = 824543;   // its last, a pinned checkpoint
const std::string kHash822528 = "000000000000000000001daacd23f9cb40c69ba923085618a5f9dbdd4d97e93a";
const std::string kHash824543 = "00000000000000000001595b16989798f8997d89ac778ccc7d0d6c7e88ab4ec9";
const std::string kStaleHash = "0000000000000000000365e705dbbea406f6e383f510d400fa23e40eae71e056";
const std::string kMainHash823226 = "00000000000000000000f8e595044e239134782ef796f0454a1cac9efaef2cbd";

const std::string& epoch408() {
  static const std::string bytes = readTestFile(testData("bitcoin/headers-822528-824543.bin"));
  return bytes;
}

std::string headerAt(std::uint64_t height) { return epoch408().substr((height - kFirst) * 80, 80); }

std::string hashOf(const std::string& header) { return displayHash(blockHash(headerSpan(header))); }

std::string staleHeader() {
  std::string line = readTestFile(testData("bitcoin/stale-823226.hex"));
  return fromHex(line.substr(0, 160));
}

ChainCheck check(const std::string& bytes, ChainOptions options) {
  auto result = checkChainBytes(bytes, "chain", options);
  EXPECT_TRUE(result) << (result ? "" : result.error().message);
  return result ? *result : ChainCheck{};
}

std::string checkError(const std::string& bytes, ChainOptions options = {}) {
  auto result = checkChainBytes(bytes, "chain", options);
  return result ? "(no error)" : result.error().message;
}

ChainOptions asking(std::set<std::uint64_t> heights) {
  ChainOptions options;
  options.heights = std::move(heights);
  return options;
}

// Epoch 408 whole, without its first header (placed by the pinned 824543
// alone) and without its last (placed by 822527 as previous hash alone); as
// binary and as text with comments, blank lines and CRLF.
TEST(HeaderChain, Epoch408AnchoredBothWays) {
  const std::string all = epoch408();
  ASSERT_EQ(all.size(), 2016u * 80);
  std::string text = "# epoch 408\r\n\r\n";
  for (std::size_t i = 0; i < all.size(); i += 80) text += util::hexLower(all.substr(i, 80)) + "\r\n";

  for (const std::string& file : {all, text}) {
    ChainCheck c = check(file, asking({kFirst, 824000, kLast, 900000}));
    EXPECT_TRUE(c.failures.empty() && c.notes.empty());
    ASSERT_EQ(c.blocks.size(), 3u);
    EXPECT_EQ(c.blocks[kFirst].hash, kHash822528);
    EXPECT_EQ(c.blocks[kLast].hash, kHash824543);
    EXPECT_EQ(c.blocks[kLast].headersOnTop, 0u);
    EXPECT_TRUE(c.blocks[kLast].confirmed);  // the checkpoint itself
    EXPECT_EQ(c.blocks[kLast].time, 1704501378u);
    EXPECT_EQ(c.blocks[824000].headersOnTop, 543u);
  }

  ChainCheck byCheckpoint = check(all.substr(80), asking({kFirst + 1, kLast}));
  EXPECT_TRUE(byCheckpoint.failures.empty() && byCheckpoint.notes.empty());
  EXPECT_TRUE(byCheckpoint.blocks.at(kFirst + 1).confirmed);
  EXPECT_EQ(byCheckpoint.blocks.at(kFirst + 1).headersOnTop, 2014u);

  // Placed from below, the run stops one short of the checkpoint above: below
  // it no depth confirms a block, only the link up to it.
  ChainCheck byPrevious = check(all.substr(0, all.size() - 80), asking({kFirst, kLast - 2000, kLast - 7, kLast - 1}));
  EXPECT_TRUE(byPrevious.failures.empty() && byPrevious.notes.empty());
  EXPECT_EQ(byPrevious.blocks.at(kFirst).hash, kHash822528);
  for (const auto& [height, block] : byPrevious.blocks) {
    SCOPED_TRACE(height);
    EXPECT_FALSE(block.confirmed);
    EXPECT_EQ(block.rule, ChainRule::LinkedToCheckpoint);
    EXPECT_EQ(block.checkpointHeight, kLast);
  }
  EXPECT_EQ(byPrevious.blocks.at(kLast - 2000).headersOnTop, 1999u);
  EXPECT_EQ(byPrevious.blocks.at(kLast - 1).headersOnTop, 0u);
}

// The stale 823226 in place of the main-chain one ends the first run; the
// second starts at 823227 and reaches the checkpoint. The stale block stands
// at 823226 with nothing on top and is never confirmed; nor is any block of
// its run, however deep: the run does not reach the checkpoint above.
TEST(HeaderChain, StaleBlockSplitsTheRunAndNeverConfirms) {
  std::string file = epoch408();
  EXPECT_EQ(hashOf(headerAt(823226)), kMainHash823226);
  file.replace((823226 - kFirst) * 80, 80, staleHeader());
  for (std::uint64_t depth : {6u, 100u}) {
    ChainOptions options = asking({823220, 823226, 823227});
    options.minDepth = depth;
    ChainCheck c = check(file, options);
    EXPECT_TRUE(c.failures.empty() && c.notes.empty());
    EXPECT_EQ(c.blocks.at(823226).hash, kStaleHash);
    EXPECT_EQ(c.blocks.at(823226).headersOnTop, 0u);
    EXPECT_FALSE(c.blocks.at(823226).confirmed);
    EXPECT_EQ(c.blocks.at(823220).headersOnTop, 6u);
    EXPECT_FALSE(c.blocks.at(823220).confirmed);
    EXPECT_TRUE(c.blocks.at(823227).confirmed);  // linked up to the checkpoint
  }
}

// A flipped bit anywhere in any header breaks its proof of work; in the
// chain the broken header's run confirms nothing.
TEST(HeaderChain, FlippedBitFails) {
  const std::string all = epoch408();
  for (std::size_t i = 0; i < 2016; ++i) {
    std::string header = all.substr(i * 80, 80);
    ASSERT_EQ(proofOfWorkFault(blockHash(headerSpan(header)), parseBlockHeader(headerSpan(header)).bits), "");
    const std::size_t bit = (i * 37) % 640;
    header[bit / 8] = static_cast<char>(header[bit / 8] ^ (1 << (bit % 8)));
    EXPECT_NE(proofOfWorkFault(blockHash(headerSpan(header)), parseBlockHeader(headerSpan(header)).bits), "") << i;
  }
  struct Case {
    std::uint64_t height;
    std::size_t bit;
  } cases[] = {{kFirst, 4 * 8 + 3}, {823000, 36 * 8}, {823000, 68 * 8 + 1}, {823000, 72 * 8 + 9}, {kLast, 79 * 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + " bit " + std::to_string(c.bit));
    std::string file = all;
    char& byte = file[(c.height - kFirst) * 80 + c.bit / 8];
    byte = static_cast<char>(byte ^ (1 << (c.bit % 8)));
    ChainCheck result = check(file, asking({c.height, c.height == kFirst ? kFirst + 1 : c.height - 1}));
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_FALSE(result.blocks.contains(c.height));
  }
}

// A header of another epoch, placed at 832700 by a given checkpoint above
// the pinned ones, fails on the nBits that height demands; the runs beside it
// still give their blocks.
TEST(HeaderChain, HeaderOfAnotherEpochFailsOnItsBits) {
  const std::string genesis = epochBoundaries().at(0);
  const std::string file = epoch408() + genesis;
  ChainOptions options = asking({832700, 822999, 823001});
  options.checkpoints = {cli::givenCheckpoint(832700, hashOf(genesis))};
  ChainCheck c = check(file, options);
  ASSERT_EQ(c.failures.size(), 1u);
  EXPECT_EQ(c.failures[0], "btc-chain: block 832700 (" + hashOf(genesis) +
                               "): nBits 0x1d00ffff where its height demands 0x17038c12");
  EXPECT_FALSE(c.blocks.contains(832700));
  EXPECT_TRUE(c.blocks.contains(822999) && c.blocks.contains(823001));
}

// After the table: epoch 413's nBits follow from the table's last epoch;
// later epochs need the chain from 834623 on.
TEST(HeaderChain, AfterTheTableTheRuleNeedsItsBlocks) {
  const std::string run = epoch408().substr(80 * 100, 80 * 50);
  ChainOptions options;
  options.checkpoints = {cli::givenCheckpoint(832700, hashOf(headerAt(kFirst + 100)))};
  ChainCheck in413 = check(run, options);
  ASSERT_EQ(in413.failures.size(), 1u);
  EXPECT_EQ(in413.failures[0], "btc-chain: block 832700 (" + hashOf(headerAt(kFirst + 100)) +
                                   "): nBits 0x1703e8b3 where its height demands 0x17038c12");
  options.checkpoints = {cli::givenCheckpoint(900000, hashOf(headerAt(kFirst + 100)))};
  ChainCheck later = check(run, options);
  ASSERT_EQ(later.failures.size(), 1u);
  EXPECT_EQ(later.failures[0], "btc-chain: block 900000 (" + hashOf(headerAt(kFirst + 100)) +
                                   "): difficulty cannot be checked: the file lacks block 834623");
}

TEST(HeaderChain, RunsNotLinkedConfirmNothing) {
  const std::string all = epoch408();
  ChainCheck twelve = check(all.substr(80 * 10, 80 * 12), asking({kFirst + 10}));
  EXPECT_TRUE(twelve.blocks.empty() && twelve.failures.empty());
  EXPECT_EQ(twelve.notes, std::vector<std::string>{"btc-chain: 12 headers from block " +
                                                   shortBlockHash(hashOf(headerAt(kFirst + 10))) +
                                                   " are not linked to a pinned or given checkpoint"});
  ChainCheck stale = check(staleHeader(), asking({823226}));
  EXPECT_EQ(stale.notes, std::vector<std::string>{"btc-chain: 1 header from block 0000…e056 is not linked to a "
                                                  "pinned or given checkpoint"});
  // Its parent given as a checkpoint would place it, but nothing links that
  // checkpoint up to the pinned one above it.
  const std::string parent = "00000000000000000002f5262afccafebb210a7abd5d303175c74c0268faa71d";
  ChainOptions given = asking({823226});
  given.checkpoints = {cli::givenCheckpoint(823225, parent)};
  EXPECT_EQ(checkError(staleHeader(), given), "--btc-checkpoint 823225: block " + parent +
                                                  " is not linked to the pinned checkpoint at height 824543 by the "
                                                  "headers of chain");
}

// Below the highest checkpoint a block is confirmed by the link up to the
// next checkpoint above it, whatever lies on top: a given checkpoint (itself
// linked up to the pinned one) confirms the blocks below it in a run that
// holds it, even a run that nothing else places; the link up may pass
// through another given checkpoint.
TEST(HeaderChain, BelowACheckpointOnlyTheLinkUpConfirms) {
  const std::string all = epoch408();
  auto span = [&](std::uint64_t from, std::uint64_t to) { return all.substr((from - kFirst) * 80, (to - from + 1) * 80); };
  const std::string upTo823300 = span(kFirst, 823300);
  const ChainCheckpoint at823100 = cli::givenCheckpoint(823100, hashOf(headerAt(823100)));
  const ChainCheckpoint at823250 = cli::givenCheckpoint(823250, hashOf(headerAt(823250)));
  struct Case {
    const char* name;
    std::string file;
    std::vector<ChainCheckpoint> given;
    std::uint64_t height;
    std::uint64_t checkpoint;
    bool confirmed;
  } cases[] = {
      {"deep but short of the pinned checkpoint", upTo823300, {}, 823200, kLast, false},
      {"given checkpoint above it in the run", all, {at823250}, 823200, 823250, true},
      {"the given checkpoint itself", all, {at823250}, 823250, 823250, true},
      {"above the given checkpoint", all, {at823250}, 823251, kLast, true},
      {"run from a given checkpoint up to the pinned", span(823101, kLast), {at823100}, 823101, kLast, true},
      {"run placed only by a given checkpoint linked up by another run",
       span(823251, kLast) + span(823000, 823250), {at823250}, 823100, 823250, true},
      {"linked up through another given checkpoint",
       span(823251, kLast) + span(823101, 823250) + span(823000, 823100), {at823100, at823250}, 823050, 823100,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChainOptions options = asking({c.height});
    options.checkpoints = c.given;
    ChainCheck result = check(c.file, options);
    ASSERT_TRUE(result.blocks.contains(c.height));
    const ChainBlock& block = result.blocks.at(c.height);
    EXPECT_EQ(block.rule, ChainRule::LinkedToCheckpoint);
    EXPECT_EQ(block.checkpointHeight, c.checkpoint);
    EXPECT_EQ(block.confirmed, c.confirmed);
    EXPECT_EQ(block.hash, hashOf(headerAt(c.height)));
  }
}

// A given checkpoint below the highest pinned one counts only when a run of
// the supplied headers links it up to the next pinned checkpoint above it;
// otherwise the chain is unusable, and the error names both heights. Headers
// mined on the pinned 2015 (their work is beside the point: the link is
// judged first) with a given checkpoint at their top are refused so.
TEST(HeaderChain, GivenCheckpointBelowAPinnedOneNeedsTheLinkUp) {
  const std::string all = epoch408();
  auto span = [&](std::uint64_t from, std::uint64_t to) { return all.substr((from - kFirst) * 80, (to - from + 1) * 80); };
  const ChainCheckpoint at823100 = cli::givenCheckpoint(823100, hashOf(headerAt(823100)));
  const ChainCheckpoint at823250 = cli::givenCheckpoint(823250, hashOf(headerAt(823250)));
  const ChainCheckpoint at823400 = cli::givenCheckpoint(823400, hashOf(headerAt(823400)));

  // Seven headers on block 2015, heights 2016 to 2022.
  const std::string fork = testing::ots::headersOn(pinnedEpochs()[0].lastHash, 7);
  const std::string forkTop = hashOf(fork.substr(6 * 80));
  auto notLinked = [](const ChainCheckpoint& given, std::uint64_t pinned) {
    return "--btc-checkpoint " + std::to_string(given.height) + ": block " + given.hash +
           " is not linked to the pinned checkpoint at height " + std::to_string(pinned) + " by the headers of chain";
  };
  struct Case {
    const char* name;
    std::string file;
    std::vector<ChainCheckpoint> given;
    std::string error;
  } cases[] = {
      {"headers mined on an old pinned block", fork, {cli::givenCheckpoint(2022, forkTop)},
       notLinked(cli::givenCheckpoint(2022, forkTop), 4031)},
      {"its run stops short of the pinned checkpoint", span(kFirst, 823300), {at823250}, notLinked(at823250, kLast)},
      {"not in the file", span(kFirst, 823300), {at823400}, notLinked(at823400, kLast)},
      {"linked up only to a given checkpoint that is not", span(823101, 823250) + span(823000, 823100),
       {at823100, at823250}, notLinked(at823250, kLast)},
      {"the run from it breaks before the pinned checkpoint", span(823251, 824000) + span(824002, kLast),
       {at823250}, notLinked(at823250, kLast)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChainOptions options;
    options.checkpoints = c.given;
    EXPECT_EQ(checkError(c.file, options), c.error);
  }
}

// The rule as a property, over many files cut from the real epoch 408 (runs
// in any order, gaps, the stale block 823226 as a fork, given checkpoints
// among its blocks, any depth): every block the chain confirms is, by the
// supplied headers alone, an ancestor of the next checkpoint above it (or
// that checkpoint), or stands above the highest checkpoint with the required
// headers on top. Where the pieces lie in ascending order, a block that the
// headers link up to the checkpoint above it must be confirmed too. A file
// is refused for a given checkpoint only when the supplied headers do not
// link it up to the pinned 824543 (and, in ascending order, always then).
TEST(HeaderChain, EveryConfirmationIsLinkedUpOrDeepAboveTheCheckpoints) {
  const std::string all = epoch408();
  const std::string stale = staleHeader();
  std::set<std::uint64_t> pinnedHeights;
  for (const PinnedEpoch& epoch : pinnedEpochs()) pinnedHeights.insert(epoch.lastHeight);

  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&state](std::uint64_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % bound;
  };
  int confirmations = 0, refusals = 0, refusedFiles = 0, filesWithGivenCheckpoints = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    // Up to four pieces of the epoch, cut at random (often one from its first
    // block, placed by the pinned 822527 below), in random order; one may end
    // in the stale block instead of 823226.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;  // [from, to] heights
    for (std::uint64_t pieceCount = 1 + next(4); pieces.size() < pieceCount;) {
      std::uint64_t from = next(4) == 0 ? kFirst : kFirst + next(2016);
      std::uint64_t to = std::min<std::uint64_t>(kLast, from + next(2016));
      bool overlaps = false;
      for (auto [a, b] : pieces) overlaps = overlaps || !(to < a || from > b);
      if (!overlaps) pieces.emplace_back(from, to);
    }
    const bool ascending = next(2) == 0;
    if (ascending) std::sort(pieces.begin(), pieces.end());
    std::string file;
    std::map<std::string, std::string> byHash;  // display hash -> header, of the supplied headers
    for (auto [from, to] : pieces) {
      for (std::uint64_t h = from; h <= to; ++h) {
        std::string header = (h == 823226 && next(2) == 0) ? stale : headerAt(h);
        byHash[hashOf(header)] = header;
        file += header;
      }
    }
    // Some heights of every piece, its ends and the stale block's among them.
    std::set<std::uint64_t> heights = {823226};
    for (auto [from, to] : pieces) {
      heights.insert({from, to});
      for (int i = 0; i < 8; ++i) heights.insert(from + next(to - from + 1));
    }
    ChainOptions options = asking(heights);
    options.minDepth = 6 + next(20);
    // Given checkpoints anywhere in the epoch or among the supplied headers.
    for (std::uint64_t given = next(4); given > 0; --given) {
      const auto [from, to] = pieces[next(pieces.size())];
      const std::uint64_t h = next(2) == 0 ? kFirst + next(2016) : from + next(to - from + 1);
      options.checkpoints.push_back(cli::givenCheckpoint(h, hashOf(headerAt(h))));
    }
    std::set<std::uint64_t> checkpointHeights = pinnedHeights;
    std::map<std::uint64_t, std::string> checkpointHash;
    for (const PinnedEpoch& epoch : pinnedEpochs()) checkpointHash[epoch.lastHeight] = epoch.lastHash;
    for (const ChainCheckpoint& c : options.checkpoints) {
      checkpointHeights.insert(c.height);
      checkpointHash[c.height] = c.hash;
    }

    // Whether the supplied headers' links lead from the pinned 824543 down
    // to a given checkpoint (to its header or to the one on top of it).
    bool everyGivenLinked = true;
    for (const ChainCheckpoint& c : options.checkpoints) {
      std::string hash = kHash824543;
      std::uint64_t h = kLast;
      for (; h > c.height && byHash.contains(hash); --h) hash = displayHash(parseBlockHeader(headerSpan(byHash.at(hash))).prev);
      everyGivenLinked = everyGivenLinked && h == c.height && hash == c.hash;
    }
    auto checked = checkChainBytes(file, "chain", options);
    if (!checked) {
      ++refusedFiles;
      EXPECT_TRUE(!ascending || !everyGivenLinked) << checked.error().message;
      EXPECT_TRUE(checked.error().message.starts_with("--btc-checkpoint ") &&
                  checked.error().message.ends_with(
                      " is not linked to the pinned checkpoint at height 824543 by the headers of chain"))
          << checked.error().message;
      continue;
    }
    EXPECT_TRUE(everyGivenLinked) << "a given checkpoint not linked up was taken";
    if (!options.checkpoints.empty()) ++filesWithGivenCheckpoints;
    const ChainCheck& result = *checked;
    for (const auto& [height, block] : result.blocks) {
      SCOPED_TRACE(height);
      auto above = checkpointHeights.lower_bound(height);
      // The ancestor at height of the checkpoint above, by the supplied
      // headers' links; empty when they do not reach down to it.
      std::string ancestor;
      if (above != checkpointHeights.end()) {
        std::string hash = checkpointHash.at(*above);
        for (std::uint64_t h = *above; byHash.contains(hash); --h) {
          if (h == height) {
            ancestor = hash;
            break;
          }
          hash = displayHash(parseBlockHeader(headerSpan(byHash.at(hash))).prev);
        }
      }
      if (block.confirmed) {
        ++confirmations;
        if (above != checkpointHeights.end()) {
          EXPECT_EQ(block.rule, ChainRule::LinkedToCheckpoint);
          EXPECT_EQ(ancestor, block.hash) << "confirmed without the link up to checkpoint " << *above;
        } else {
          EXPECT_EQ(block.rule, ChainRule::Depth);
          EXPECT_GE(block.headersOnTop, options.minDepth);
        }
      } else {
        ++refusals;
        EXPECT_TRUE(!ascending || above == checkpointHeights.end() || ancestor != block.hash)
            << "linked up to checkpoint " << *above << " but not confirmed";
      }
    }
  }
  // The rounds reach every outcome.
  EXPECT_GT(confirmations, 400);
  EXPECT_GT(refusals, 400);
  EXPECT_GT(refusedFiles, 40);
  EXPECT_GT(filesWithGivenCheckpoints, 30);
}

TEST(HeaderChain, UnusableFilesAreErrors) {
  const std::string all = epoch408();
  const std::string line = util::hexLower(headerAt(kFirst));
  std::string twice = all + headerAt(kLast);
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<ChainCheckpoint> checkpoints;
    std::string error;
  } cases[] = {
      {"empty", "", {}, "btc-chain: chain: no block headers"},
      {"comments only", "# nothing\n\n", {}, "btc-chain: chain: no block headers"},
      {"truncated binary", all.substr(0, 161), {}, "btc-chain: chain: size 161 is not a multiple of 80 bytes"},
      {"truncated text", line + "\n" + line.substr(0, 159) + "\n", {},
       "btc-chain: chain: line 2: not a block header (want 160 hex digits)"},
      {"non-hex", "# c\n\n" + line + "\n" + line + "\r\n" + line.substr(0, 158) + "zz\n" + line + "\n", {},
       "btc-chain: chain: line 5: not a block header (want 160 hex digits)"},
      {"two headers on a line", line + " " + line + "\n", {},
       "btc-chain: chain: line 1: not a block header (want 160 hex digits)"},
      {"wrong-height checkpoint", all, {cli::givenCheckpoint(824000, hashOf(headerAt(824001)))},
       "btc-chain: chain: block " + hashOf(headerAt(824001)) + " is checkpoint 824000 but stands at height 824001"},
      {"two headers for one height", twice, {}, "btc-chain: chain: two headers for block 824543"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChainOptions options;
    options.checkpoints = c.checkpoints;
    EXPECT_EQ(checkError(c.bytes, options), c.error);
  }
}

}  // namespace
}  // namespace morra::verify
