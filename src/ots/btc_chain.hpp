#pragma once
// Bitcoin block headers checked by proof of work: a file of raw headers is
// cut into runs of linked headers, each run is placed at its heights by a
// pinned or given checkpoint, and every header of a placed run must meet the
// consensus rules on work and difficulty. The blocks at the heights a caller
// asks for come back with their Merkle root, hash, time, depth and the rule
// that confirms them (ChainRule).
//
// The file is read twice as a stream; no header is kept, only a record per
// run, and a block asked for is read again where it lies.
//
// Beside it: the file's reader (header_file), one header and its proof of
// work (block_header), targets and the retarget rule (btc_target), and the
// pinned checkpoints (btc_checkpoints).
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace morra::verify {

inline constexpr std::uint64_t kDefaultMinDepth = 6;
// A file cut into more runs than this is refused (each run is remembered).
inline constexpr std::uint64_t kMaxHeaderRuns = 100000;

// Heights are 32-bit in the chain's own data; a given checkpoint above this
// height is refused, which leaves the arithmetic on heights far from any
// overflow.
inline constexpr std::uint64_t kMaxCheckpointHeight = 0xffffffff;

// A checkpoint the caller gives beside the pinned ones.
struct ChainCheckpoint {
  std::uint64_t height = 0;  // at most kMaxCheckpointHeight
  std::string hash;          // display order, lower-case hex
  // What messages call it: the caller's name for where it came from.
  std::string label;
};

struct ChainOptions {
  std::vector<ChainCheckpoint> checkpoints;  // given ones, beside the pinned
  std::uint64_t minDepth = kDefaultMinDepth;
  std::set<std::uint64_t> heights;  // the blocks to keep (checkChainFile, checkChainBytes)
};

// The rule that decides whether a block of the chain is confirmed. Below
// the highest checkpoint in force (pinned or given) every real block is an
// ancestor of the next checkpoint above it, and headers of any depth can be
// mined on an old block at the low difficulty of its time: only the link up
// to that checkpoint confirms it. Above the highest checkpoint the retarget
// rules carried on from it force real work, and depth confirms.
enum class ChainRule {
  LinkedToCheckpoint,  // its run holds the next checkpoint at or above it
  Depth,               // above the highest checkpoint: minDepth headers on top
};

struct ChainBlock {
  std::string merkleRoot;  // internal byte order, lower-case hex
  std::string hash;        // display order, lower-case hex
  std::uint32_t time = 0;  // Unix seconds, as the header states
  std::uint64_t headersOnTop = 0;
  ChainRule rule = ChainRule::Depth;
  // LinkedToCheckpoint: the next checkpoint at or above the block (itself,
  // when it is one); Depth: the highest checkpoint in force.
  std::uint64_t checkpointHeight = 0;
  bool confirmed = false;
};

// The failures and the notes a chain keeps, each: the first ones in file
// order and a count of the rest. A file of unlinked or broken headers (up to
// kMaxHeaderRuns runs) then costs a few lines of every report that shows
// them, not a line per run.
inline constexpr std::size_t kMaxChainFindings = 20;

struct ChainCheck {
  // The asked-for heights held by runs that are anchored and keep the rules.
  std::map<std::uint64_t, ChainBlock> blocks;
  // Headers that break the rules; their runs give no blocks. At most
  // kMaxChainFindings, then the count of the rest.
  std::vector<std::string> failures;
  std::uint64_t moreFailures = 0;
  // Runs linked to no checkpoint; they give no blocks. Likewise bounded.
  std::vector<std::string> notes;
  std::uint64_t moreNotes = 0;
  // The findings are listed once for a whole report (a dossier, a timeline)
  // rather than with each proof that used the chain.
  bool findingsListedOnce = false;
};

// A header file read and checked once: both passes over it, the findings,
// and, in a text file, for every run that is anchored and keeps the rules
// the place of every 1024th header, so the blocks at any heights can be read
// again later through the same descriptor (a binary file's header at its own
// place, a text file's within 1024 lines). Memory: a record per run (at most
// kMaxHeaderRuns) and a place per 1024 headers of anchored runs, never the
// headers themselves.
class HeaderChain {
 public:
  // Errors: those of checkChainFile.
  static Result<HeaderChain> checkFile(const std::string& path, const ChainOptions& options);
  // The same on bytes it keeps, named displayPath in messages.
  static Result<HeaderChain> checkBytes(std::string bytes, const std::string& displayPath,
                                        const ChainOptions& options);
  // The findings and the blocks at these heights. Errors: "read btc-chain:
  // read PATH: ..." when a header cannot be read again, "... the file
  // changed while it was read" when it is no longer where it was.
  Result<ChainCheck> blocksAt(const std::set<std::uint64_t>& heights) const;

  HeaderChain(HeaderChain&&) noexcept;
  HeaderChain& operator=(HeaderChain&&) noexcept;
  ~HeaderChain();

 private:
  struct State;
  explicit HeaderChain(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Errors (the input is unusable): "read btc-chain: ...", "btc-chain: PATH:
// line N: not a block header (want 160 hex digits)", "btc-chain: PATH: size
// N is not a multiple of 80 bytes", "btc-chain: PATH: no block headers",
// "btc-chain: PATH: block HASH is checkpoint H but stands at height M",
// "btc-chain: PATH: two headers for block H", "btc-chain: PATH: more than
// 100000 runs of linked headers", "LABEL: block HASH is not linked to the
// pinned checkpoint at height P by the headers of PATH" (LABEL the given
// checkpoint's label; a given checkpoint below the highest pinned one
// counts only when a run of the file holds it, or starts on it, and holds
// the next checkpoint above it, pinned or given and so linked itself).
Result<ChainCheck> checkChainFile(const std::string& path, const ChainOptions& options);
// The same on bytes held in memory, named displayPath in messages.
Result<ChainCheck> checkChainBytes(std::string_view bytes, const std::string& displayPath,
                                   const ChainOptions& options);

}  // namespace morra::verify
