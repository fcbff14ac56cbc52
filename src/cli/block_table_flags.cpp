/*
 * Builds one table of block roots keyed by height, from the rows of a headers file or text with
 * the flag values laid over them. Both entry points fill a table first and then hand it to the
 * same helper, so they differ only in how the rows are read. An error in either step ends the
 * parse without a table.
 */
#include "cli/block_table_flags.hpp"

#include "ots/block_data.hpp"
#include "util/quote.hpp"
#include "util/unicode_text.hpp"

namespace morra::cli {
namespace {

// The table with the --btc-block values on top; none when it is empty.
Result<std::optional<verify::BlockTable>> withBlockValues(verify::BlockTable table,
                                                          const std::vector<std::string>& blockValues) {
  for (const std::string& value : blockValues) {
    std::size_t colon = value.find(':');
    if (colon == std::string::npos) return fail("--btc-block " + util::quote(value) + ": want height:merkleroot");
    std::string_view heightText = std::string_view(value).substr(0, colon);
    auto height = verify::parseBlockHeight(util::trimSpace(heightText));
    if (!height) return fail("--btc-block: bad height " + util::quote(heightText));
    // Assigning through operator[] replaces an entry already at that height: with a row for 100 in
    // the table, the value "100: AB" leaves "ab" there.
    table[*height] = util::toLowerUnicode(util::trimSpace(std::string_view(value).substr(colon + 1)));
  }
  if (table.empty()) return std::optional<verify::BlockTable>();
  return std::optional<verify::BlockTable>(std::move(table));
}

}  // namespace

Result<std::optional<verify::BlockTable>> parseBTCHeaders(const std::string& headersPath,
                                                          const std::vector<std::string>& blockValues) {
  verify::BlockTable table;
  if (!headersPath.empty()) {
    auto rows = verify::readHeadersFile(headersPath, blockValues.empty());
    if (!rows) return Unexpected(rows.error());
    table = std::move(*rows);
  }
  return withBlockValues(std::move(table), blockValues);
}

Result<std::optional<verify::BlockTable>> parseBTCHeadersText(std::string_view headersText,
                                                              const std::vector<std::string>& blockValues) {
  verify::BlockTable table;
  // The rows land in table itself; the result is read only for its error.
  if (auto rows = verify::readHeadersText(headersText, table); !rows) return Unexpected(rows.error());
  return withBlockValues(std::move(table), blockValues);
}

}  // namespace morra::cli
