#pragma once
// The block data a user trusts: the table of Bitcoin block roots read from
// a headers file (beside the rows a caller adds of its own), and the header
// chain that confirms blocks by proof of work.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ots/btc_chain.hpp"
#include "ots/ots.hpp"
#include "util/error.hpp"

namespace morra::verify {

// A block height: ASCII digits only, no sign, at most 2^64-1; none for any
// other text.
std::optional<std::uint64_t> parseBlockHeight(std::string_view text);

// The headers file is read whole. A line per block of the whole chain takes
// under 100 MiB.
inline constexpr std::uint64_t kMaxHeadersFileBytes = 256ull << 20;

// The rows of a headers file's text into table, later rows winning: one
// "height root" per line, split at any run of spaces, tabs, ":" and ",";
// blank lines, "#" lines and lines of one field are passed over; roots in
// lower case. Returns the number of rows read. Error: "btc-headers: bad
// height ...".
Result<std::size_t> readHeadersText(std::string_view text, BlockTable& table);
// The rows of the headers file at path, read whole. rowsRequired: a file
// that yields no row is an error, since without other rows the confirmation
// asked for cannot run. Errors: "read btc-headers: ...", those of
// readHeadersText, "btc-headers: no block rows in PATH".
Result<BlockTable> readHeadersFile(const std::string& path, bool rowsRequired);

// The header chain that confirms bitcoin attestations by proof of work: its
// file, and the options the caller read for it or why they cannot be used.
// That error is the chain's, reported when a proof first needs the chain,
// never without a file.
struct BTCChainSource {
  std::string path;  // empty: none
  Result<ChainOptions> options = ChainOptions{};
};
// The header chain of one command over many proofs (a dossier's exhibits, a
// timeline's captures): read and checked the first time a proof asks for it,
// once, its outcome (or error) kept; each proof then reads only the blocks
// at its heights again. The first call must return before a second one
// starts; after it, calls from several threads at once are safe (they only
// read the kept check, through their own reads of the file).
class BTCChainOnce {
 public:
  // listedOnce: the command's report lists the chain's findings once
  // (findings()) and each proof's result refers to them
  // (ChainCheck::findingsListedOnce).
  BTCChainOnce(BTCChainSource source, bool listedOnce);
  BTCChainOnce(BTCChainOnce&&) noexcept;
  ~BTCChainOnce();
  // The checked chain for one proof (its bytes): the blocks of the heights
  // its bitcoin attestations and the table's rows name. None when the
  // source names no file. Errors: the source's own (its options' error),
  // those of checkChainFile, and "btc-chain: block H: the chain's root R,
  // supplied S" when a row and the chain disagree.
  Result<std::optional<verify::ChainCheck>> forProof(std::string_view proof,
                                                     const std::optional<verify::BlockTable>& rows);
  // The chain's failures and notes (no blocks) once a proof had it checked;
  // none before, without a file, or when it could not be used.
  std::optional<verify::ChainCheck> findings() const;

 private:
  BTCChainSource source_;
  bool listedOnce_ = false;
  std::optional<Result<verify::HeaderChain>> chain_;
  std::optional<verify::ChainCheck> findings_;
};

}  // namespace morra::verify
