/*
 * Supplies the block data that bitcoin proofs are checked against, from two sources. Header text
 * is parsed line by line into a table of height to merkle root. A header chain file is checked
 * when the first proof asks for it, and the outcome, good or bad, is kept for later proofs. Each
 * proof then gets the blocks at its own heights, after the chain is compared with any supplied
 * rows. The chain's findings are available only once a proof has triggered that check.
 */
#include "ots/block_data.hpp"

#include <charconv>
#include <string_view>

#include "util/file.hpp"
#include "util/quote.hpp"
#include "util/unicode_text.hpp"

namespace morra::verify {

// Accepts plain digits only, so "+5", "-1" and "0x10" give nothing, while "007" gives 7. A number
// beyond 64 bits is refused by `from_chars` rather than wrapped.
std::optional<std::uint64_t> parseBlockHeight(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (status != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

namespace {

bool isFieldSeparator(char c) { return c == ' ' || c == '\t' || c == ':' || c == ','; }

// The fields of a line between runs of separators; none empty.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && isFieldSeparator(line[pos])) ++pos;
    std::size_t start = pos;
    while (pos < line.size() && !isFieldSeparator(line[pos])) ++pos;
    // Separators at the end of a line leave `start` at the end of the text; the test keeps that
    // from adding an empty field. "100: ab, " gives "100" and "ab".
    if (pos > start) fields.push_back(line.substr(start, pos - start));
  }
  return fields;
}

}  // namespace

// Fills the caller's table and returns the lines stored, not the distinct heights: a height given
// twice counts 2 and keeps the later root. After an error the earlier rows remain in the table.
Result<std::size_t> readHeadersText(std::string_view rest, verify::BlockTable& table) {
  std::size_t rows = 0;
  for (;;) {
    std::size_t newline = rest.find('\n');
    std::string_view line = util::trimSpace(rest.substr(0, newline));
    if (!line.empty() && line.front() != '#') {
      std::vector<std::string_view> fields = splitFields(line);
      // A line with a single field is skipped without an error, and fields after the second are
      // ignored.
      if (fields.size() >= 2) {
        auto height = parseBlockHeight(fields[0]);
        if (!height) return fail("btc-headers: bad height " + util::quote(fields[0]));
        table[*height] = util::toLowerUnicode(fields[1]);
        ++rows;
      }
    }
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
  return rows;
}

Result<BlockTable> readHeadersFile(const std::string& path, bool rowsRequired) {
  auto bytes = util::readFile(path, kMaxHeadersFileBytes);
  if (!bytes) return wrap("read btc-headers: ", bytes.error());
  BlockTable table;
  auto rows = readHeadersText(*bytes, table);
  if (!rows) return Unexpected(rows.error());
  if (*rows == 0 && rowsRequired) return fail("btc-headers: no block rows in " + path);
  return table;
}

BTCChainOnce::BTCChainOnce(BTCChainSource source, bool listedOnce)
    : source_(std::move(source)), listedOnce_(listedOnce) {}
BTCChainOnce::BTCChainOnce(BTCChainOnce&&) noexcept = default;
BTCChainOnce::~BTCChainOnce() = default;

Result<std::optional<verify::ChainCheck>> BTCChainOnce::forProof(std::string_view proof,
                                                                 const std::optional<verify::BlockTable>& rows) {
  // No path means no chain was asked for, which is a success holding nothing, not an error.
  if (source_.path.empty()) return std::optional<verify::ChainCheck>();
  // A failed check is stored as well, so later proofs get the same error without the file being
  // read again.
  if (!chain_) {
    if (source_.options) chain_.emplace(verify::HeaderChain::checkFile(source_.path, *source_.options));
    else chain_.emplace(Unexpected(source_.options.error()));
    if (*chain_) {
      // Asking for no heights yields the chain's findings without any blocks, for `findings()` to
      // return.
      auto none = (**chain_).blocksAt({});
      if (none) findings_ = std::move(*none);
    }
  }
  if (!*chain_) return Unexpected(chain_->error());
  std::set<std::uint64_t> heights = verify::bitcoinHeights(proof);
  // Supplied heights are looked up too, even those the proof does not mention, so that the
  // comparison below covers them.
  if (rows) {
    for (const auto& [height, root] : *rows) heights.insert(height);
  }
  auto chain = (**chain_).blocksAt(heights);
  if (!chain) return Unexpected(chain.error());
  if (rows) {
    for (const auto& [height, root] : *rows) {
      auto block = chain->blocks.find(height);
      // A height the chain returned no block for is passed over; one contradicting root fails the
      // whole call.
      if (block != chain->blocks.end() && !verify::merkleMatches(block->second.merkleRoot, root)) {
        return fail("btc-chain: block " + std::to_string(height) + ": the chain's root " +
                    verify::reverseHex(block->second.merkleRoot) + ", supplied " + root);
      }
    }
  }
  chain->findingsListedOnce = listedOnce_;
  return std::optional<verify::ChainCheck>(std::move(*chain));
}

std::optional<verify::ChainCheck> BTCChainOnce::findings() const { return findings_; }

}  // namespace morra::verify
