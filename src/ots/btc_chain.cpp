#include "ots/btc_chain.hpp"

#include <algorithm>
#include <istream>
#include <memory>

#include "ots/block_header.hpp"
#include "ots/btc_checkpoints.hpp"
#include "ots/btc_target.hpp"
#include "ots/header_file.hpp"
#include "util/file.hpp"
#include "util/hex.hpp"

namespace morra::verify {

// The checker proper: runs of linked headers, placed by checkpoints, held to
// the rules on work and difficulty, and the blocks they confirm. Named, not
// anonymous: HeaderChain::State holds its checker.
namespace checker {

// A maximal sequence of linked headers, by its place in the file.
struct Run {
  std::uint64_t first = 0;  // index in the file of its first header
  std::uint64_t count = 0;
  BlockHash firstHash{};
  std::optional<std::uint64_t> startHeight;     // from a checkpoint
  bool startsOnCheckpoint = false;              // its first header's previous hash is one
  std::vector<std::uint64_t> checkpointIndices;  // its headers that are checkpoints, ascending
  std::optional<std::uint64_t> faultIndex;       // the first header that breaks a rule
  BlockHash faultHash{};
  std::string fault;
  // In a text file, the place of every kLookupStride-th header of a placed
  // run (second pass): where a lookup starts reading. A binary file's header
  // lies at 80 times its index.
  std::vector<std::uint64_t> places;

  std::uint64_t endHeight() const { return *startHeight + count - 1; }
  // Whether one of its headers is the checkpoint at height.
  bool holdsCheckpointAt(std::uint64_t height) const {
    return height >= *startHeight && height <= endHeight() &&
           std::binary_search(checkpointIndices.begin(), checkpointIndices.end(), height - *startHeight);
  }
  // Whether its links lead from the checkpoint at from (one of its headers,
  // or the previous hash of its first) up to the checkpoint at to.
  bool linksCheckpoints(std::uint64_t from, std::uint64_t to) const {
    return startHeight && holdsCheckpointAt(to) &&
           (holdsCheckpointAt(from) || (startsOnCheckpoint && *startHeight == from + 1));
  }
};

// A lookup in a text file reads at most this many lines to reach the header
// it wants; a placed run keeps a place per this many headers (8 bytes per
// 1024 headers: 7 KiB for the whole main chain).
constexpr std::uint64_t kLookupStride = 1024;

class ChainChecker {
 public:
  ChainChecker(std::string path, const ChainOptions& options)
      : path_(std::move(path)), minDepth_(options.minDepth) {
    for (const PinnedEpoch& epoch : pinnedEpochs()) {
      checkpoints_[*parseDisplayHash(epoch.lastHash)] = epoch.lastHeight;
      checkpointHeights_.insert(epoch.lastHeight);
      pinnedHeights_.insert(epoch.lastHeight);
    }
    for (const ChainCheckpoint& given : options.checkpoints) {
      checkpoints_[*parseDisplayHash(given.hash)] = given.height;
      checkpointHeights_.insert(given.height);
      givenCheckpoints_[given.height] = given;
    }
    const auto epochs = pinnedEpochs();
    const PinnedEpoch& last = epochs.back();
    firstUnpinnedEpoch_ = epochs.size();
    firstUnpinnedBits_ = nextEpochBits(last.bits, last.firstTime, last.lastTime);
  }

  // First pass: links, anchors and proof of work.
  Result<void> link(std::istream& in) {
    HeaderReader reader(in, path_);
    text_ = reader.text();
    RawHeader raw;
    BlockHash previous{};
    std::uint64_t index = 0;
    for (;;) {
      auto more = reader.next(raw);
      if (!more) return Unexpected(more.error());
      if (!*more) break;
      const BlockHeader header = parseBlockHeader(raw);
      const BlockHash hash = blockHash(raw);
      if (runs_.empty() || header.prev != previous) {
        if (runs_.size() == kMaxHeaderRuns) {
          return fail("btc-chain: " + path_ + ": more than " + std::to_string(kMaxHeaderRuns) +
                      " runs of linked headers");
        }
        Run fresh;
        fresh.first = index;
        fresh.firstHash = hash;
        runs_.push_back(std::move(fresh));
        if (auto below = checkpoints_.find(header.prev); below != checkpoints_.end()) {
          runs_.back().startHeight = below->second + 1;
          runs_.back().startsOnCheckpoint = true;
        }
      }
      Run& run = runs_.back();
      const std::uint64_t inRun = run.count++;
      if (auto at = checkpoints_.find(hash); at != checkpoints_.end()) {
        if (run.startHeight && *run.startHeight + inRun != at->second) {
          return fail("btc-chain: " + path_ + ": block " + displayHash(hash) + " is checkpoint " +
                      std::to_string(at->second) + " but stands at height " +
                      std::to_string(*run.startHeight + inRun));
        }
        if (at->second < inRun) {
          return fail("btc-chain: " + path_ + ": block " + displayHash(hash) + " is checkpoint " +
                      std::to_string(at->second) + " but has " + std::to_string(inRun) + " headers below it");
        }
        run.startHeight = at->second - inRun;
        run.checkpointIndices.push_back(inRun);
      }
      if (!run.faultIndex) {
        std::string fault = proofOfWorkFault(hash, header.bits);
        if (!fault.empty()) setFault(run, inRun, hash, std::move(fault));
      }
      previous = hash;
      ++index;
    }
    if (runs_.empty()) return fail("btc-chain: " + path_ + ": no block headers");
    if (auto disjoint = overlaps(); !disjoint) return disjoint;
    return givenCheckpointsLinked();
  }

  bool needsSecondPass() const {
    for (const Run& run : runs_) {
      if (run.startHeight && !run.faultIndex) return true;
    }
    return false;
  }

  // Second pass: the difficulty each height demands, and where the headers
  // of the runs that keep the rules lie.
  Result<void> place(std::istream& in) {
    HeaderReader reader(in, path_);
    RawHeader raw;
    std::size_t runIndex = 0;
    std::uint64_t index = 0;
    Epoch epoch;
    for (;; ++index) {
      auto more = reader.next(raw);
      if (!more) return Unexpected(more.error());
      if (!*more) break;
      while (runIndex < runs_.size() && index >= runs_[runIndex].first + runs_[runIndex].count) ++runIndex;
      if (runIndex == runs_.size()) break;
      Run& run = runs_[runIndex];
      if (!run.startHeight || run.faultIndex) continue;
      const std::uint64_t inRun = index - run.first;
      const std::uint64_t height = *run.startHeight + inRun;
      const BlockHeader header = parseBlockHeader(raw);
      if (inRun == 0) epoch = Epoch{};
      if (std::string fault = difficultyFault(epoch, height, header, inRun == 0); !fault.empty()) {
        setFault(run, inRun, blockHash(raw), std::move(fault));
        run.places.clear();
        continue;
      }
      if (reader.text() && inRun % kLookupStride == 0) run.places.push_back(reader.headerStart());
    }
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      const Run& run = runs_[i];
      if (run.startHeight && !run.faultIndex) soundRuns_[*run.startHeight] = i;
    }
    return {};
  }

  // The failures and notes, at most kMaxChainFindings of each with the count
  // of the rest.
  ChainCheck findings() const {
    ChainCheck check;
    for (const Run& run : runs_) {
      if (run.faultIndex) {
        if (check.failures.size() == kMaxChainFindings) {
          ++check.moreFailures;
          continue;
        }
        std::string where = run.startHeight
                                ? "block " + std::to_string(*run.startHeight + *run.faultIndex)
                                : "header " + std::to_string(run.first + *run.faultIndex + 1) + " of the file";
        check.failures.push_back("btc-chain: " + where + " (" + displayHash(run.faultHash) + "): " + run.fault);
      } else if (!run.startHeight) {
        if (check.notes.size() == kMaxChainFindings) {
          ++check.moreNotes;
          continue;
        }
        check.notes.push_back("btc-chain: " + std::to_string(run.count) +
                              (run.count == 1 ? " header from block " : " headers from block ") +
                              shortBlockHash(displayHash(run.firstHash)) +
                              (run.count == 1 ? " is" : " are") + " not linked to a pinned or given checkpoint");
      }
    }
    return check;
  }

  // The run that keeps the rules and holds height, if any.
  const Run* runAt(std::uint64_t height) const {
    auto it = soundRuns_.upper_bound(height);
    if (it == soundRuns_.begin()) return nullptr;
    const Run& run = runs_[std::prev(it)->second];
    return height <= run.endHeight() ? &run : nullptr;
  }

  // The block at height of run, from its header (read again at its place):
  // confirmed by the link up to the next checkpoint at or above it, or, above
  // the highest checkpoint, by minDepth headers on top.
  ChainBlock blockOf(const Run& run, std::uint64_t height, const RawHeader& raw) const {
    const BlockHeader header = parseBlockHeader(raw);
    ChainBlock block;
    block.merkleRoot = util::hexLower(std::string(header.merkleRoot.begin(), header.merkleRoot.end()));
    block.hash = displayHash(blockHash(raw));
    block.time = header.time;
    block.headersOnTop = run.endHeight() - height;
    if (auto above = checkpointHeights_.lower_bound(height); above != checkpointHeights_.end()) {
      block.rule = ChainRule::LinkedToCheckpoint;
      block.checkpointHeight = *above;
      block.confirmed = run.holdsCheckpointAt(*above);
    } else {
      block.rule = ChainRule::Depth;
      block.checkpointHeight = *checkpointHeights_.rbegin();
      block.confirmed = block.headersOnTop >= minDepth_;
    }
    return block;
  }

  bool text() const { return text_; }
  const std::string& path() const { return path_; }

 private:
  // What the run has shown of the epoch its last header stands in.
  struct Epoch {
    bool haveBits = false;
    std::uint32_t bits = 0;  // the nBits it demands
    bool haveFirstTime = false;
    std::uint32_t firstTime = 0;  // its first block's time
    std::uint32_t lastTime = 0;   // the time of the header before
  };

  static void setFault(Run& run, std::uint64_t inRun, const BlockHash& hash, std::string fault) {
    run.faultIndex = inRun;
    run.faultHash = hash;
    run.fault = std::move(fault);
  }

  std::string missing(std::uint64_t height) const {
    return "difficulty cannot be checked: the file lacks block " + std::to_string(height);
  }

  // Empty when the header carries the nBits its height demands.
  std::string difficultyFault(Epoch& epoch, std::uint64_t height, const BlockHeader& header, bool runStart) {
    const std::uint64_t number = height / kBlocksPerEpoch;
    const bool epochStart = height % kBlocksPerEpoch == 0;
    const auto pinned = pinnedEpochs();
    if (runStart || epochStart) {
      std::uint32_t demanded = 0;
      if (number < firstUnpinnedEpoch_) {
        demanded = pinned[number].bits;
      } else if (number == firstUnpinnedEpoch_) {
        demanded = firstUnpinnedBits_;
      } else if (!runStart && epoch.haveBits) {
        // The epoch before: its nBits and first time seen in this run (or
        // pinned), its last block the header before this one.
        std::uint32_t firstTime = epoch.firstTime;
        if (!epoch.haveFirstTime) {
          if (number - 1 != firstUnpinnedEpoch_) return missing((number - 1) * kBlocksPerEpoch);
          firstTime = pinnedNextEpochFirstTime();
        }
        demanded = nextEpochBits(epoch.bits, firstTime, epoch.lastTime);
      } else {
        // The rule needs the chain from the last block of the first epoch
        // after the table.
        return missing((firstUnpinnedEpoch_ + 1) * kBlocksPerEpoch - 1);
      }
      epoch.haveBits = true;
      epoch.bits = demanded;
      epoch.haveFirstTime = false;
    }
    if (epochStart) {
      epoch.haveFirstTime = true;
      epoch.firstTime = header.time;
    }
    epoch.lastTime = header.time;
    if (header.bits != epoch.bits) {
      return "nBits " + hexOfBits(header.bits) + " where its height demands " + hexOfBits(epoch.bits);
    }
    return "";
  }

  // Two anchored runs over one height hold two headers for it.
  Result<void> overlaps() const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (const Run& run : runs_) {
      if (run.startHeight) spans.emplace_back(*run.startHeight, run.endHeight());
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) {
      if (spans[i].first <= spans[i - 1].second) {
        return fail("btc-chain: " + path_ + ": two headers for block " + std::to_string(spans[i].first));
      }
    }
    return {};
  }

  // A given checkpoint below the highest pinned one stands only on the
  // headers that link it up to the next pinned checkpoint above it: headers
  // mined on an old block at the low difficulty of its time could otherwise
  // make their own top a checkpoint. From the highest down, each must lie in
  // a run, or start one, that holds the next checkpoint above it, pinned or
  // given (a given one there is linked up already).
  Result<void> givenCheckpointsLinked() const {
    const std::uint64_t highestPinned = pinnedEpochs().back().lastHeight;
    for (auto given = givenCheckpoints_.rbegin(); given != givenCheckpoints_.rend(); ++given) {
      const std::uint64_t height = given->first;
      if (height >= highestPinned || pinnedHeights_.contains(height)) continue;
      const std::uint64_t above = *checkpointHeights_.upper_bound(height);
      const bool linked = std::any_of(runs_.begin(), runs_.end(),
                                      [&](const Run& run) { return run.linksCheckpoints(height, above); });
      if (!linked) {
        return fail(given->second.label + ": block " + given->second.hash +
                    " is not linked to the pinned checkpoint at height " +
                    std::to_string(*pinnedHeights_.upper_bound(height)) + " by the headers of " + path_);
      }
    }
    return {};
  }

  std::string path_;
  std::uint64_t minDepth_ = kDefaultMinDepth;
  std::map<BlockHash, std::uint64_t> checkpoints_;
  std::set<std::uint64_t> pinnedHeights_;
  std::map<std::uint64_t, ChainCheckpoint> givenCheckpoints_;  // by height
  std::set<std::uint64_t> checkpointHeights_;  // pinned and given
  std::size_t firstUnpinnedEpoch_ = 0;
  std::uint32_t firstUnpinnedBits_ = 0;
  bool text_ = false;
  std::vector<Run> runs_;
  std::map<std::uint64_t, std::size_t> soundRuns_;  // placed runs that keep the rules, by start height
};

}  // namespace checker

using namespace checker;

// The checked file, its source kept to read headers again.
struct HeaderChain::State {
  ChainChecker checker;
  HeaderSource source;
  ChainCheck findings;

  State(const std::string& path, const ChainOptions& options, HeaderSource headers)
      : checker(path, options), source(std::move(headers)) {}

  Result<void> check() {
    {
      auto in = source.open(0);
      auto linked = checker.link(*in);
      if (auto failure = source.readFailure(checker.path(), *in)) return Unexpected(*failure);
      if (!linked) return Unexpected(linked.error());
    }
    if (checker.needsSecondPass()) {
      auto in = source.open(0);
      auto placed = checker.place(*in);
      if (auto failure = source.readFailure(checker.path(), *in)) return Unexpected(*failure);
      if (!placed) return Unexpected(placed.error());
    }
    findings = checker.findings();
    return {};
  }

  // The header at height of run: in a binary file at its own place, in a
  // text file read on from the place kept before it.
  Result<RawHeader> headerAt(const Run& run, std::uint64_t height) const {
    const std::uint64_t inRun = height - *run.startHeight;
    std::uint64_t place = (run.first + inRun) * kBlockHeaderSize;
    std::uint64_t skip = 0;
    if (checker.text()) {
      place = run.places.at(inRun / kLookupStride);
      skip = inRun % kLookupStride;
    }
    auto in = source.open(place);
    HeaderReader reader(*in, checker.path(), checker.text(), place);
    RawHeader raw{};
    for (;; --skip) {
      auto more = reader.next(raw);
      if (auto failure = source.readFailure(checker.path(), *in)) return Unexpected(*failure);
      // The file was checked; a header missing now means it changed since.
      if (!more || !*more) {
        return fail("read btc-chain: read " + checker.path() + ": the file changed while it was read");
      }
      if (skip == 0) break;
    }
    return raw;
  }
};

HeaderChain::HeaderChain(std::unique_ptr<State> state) : state_(std::move(state)) {}
HeaderChain::HeaderChain(HeaderChain&&) noexcept = default;
HeaderChain& HeaderChain::operator=(HeaderChain&&) noexcept = default;
HeaderChain::~HeaderChain() = default;

Result<HeaderChain> HeaderChain::checkFile(const std::string& path, const ChainOptions& options) {
  // Opened once, without waiting, and only as a regular file: both passes
  // and every lookup read these bytes.
  auto file = util::File::open(path);
  if (!file) return fail("read btc-chain: " + file.error().message);
  auto state = std::make_unique<State>(path, options, HeaderSource(std::move(*file)));
  if (auto checked = state->check(); !checked) return Unexpected(checked.error());
  return HeaderChain(std::move(state));
}

Result<HeaderChain> HeaderChain::checkBytes(std::string bytes, const std::string& displayPath,
                                            const ChainOptions& options) {
  auto state = std::make_unique<State>(displayPath, options, HeaderSource(std::move(bytes)));
  if (auto checked = state->check(); !checked) return Unexpected(checked.error());
  return HeaderChain(std::move(state));
}

Result<ChainCheck> HeaderChain::blocksAt(const std::set<std::uint64_t>& heights) const {
  ChainCheck check = state_->findings;
  for (std::uint64_t height : heights) {
    const Run* run = state_->checker.runAt(height);
    if (run == nullptr) continue;
    auto raw = state_->headerAt(*run, height);
    if (!raw) return Unexpected(raw.error());
    check.blocks[height] = state_->checker.blockOf(*run, height, *raw);
  }
  return check;
}

Result<ChainCheck> checkChainFile(const std::string& path, const ChainOptions& options) {
  auto chain = HeaderChain::checkFile(path, options);
  if (!chain) return Unexpected(chain.error());
  return chain->blocksAt(options.heights);
}

Result<ChainCheck> checkChainBytes(std::string_view bytes, const std::string& displayPath,
                                   const ChainOptions& options) {
  auto chain = HeaderChain::checkBytes(std::string(bytes), displayPath, options);
  if (!chain) return Unexpected(chain.error());
  return chain->blocksAt(options.heights);
}

}  // namespace morra::verify
