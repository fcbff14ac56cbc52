/*
 * Supplies an empty optional: callers get no block table from it.
 */
#include "cli/btc_headers.hpp"

namespace morra::cli {

Result<std::optional<verify::BlockTable>> parseBTCHeaders(const std::string&, const std::vector<std::string>&) {
  return std::optional<verify::BlockTable>();
}

}  // namespace morra::cli
