#pragma once
// The table of trusted Bitcoin block roots, from the --btc-headers file and
// the --btc-block values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"
#include "verify/ots.hpp"

namespace morra::cli {

// The headers file is read whole. A line per block of the whole chain takes
// under 100 MiB.
inline constexpr std::uint64_t kMaxHeadersFileBytes = 256ull << 20;

// Returns the table, or none when it would hold no entry. Errors:
// "read btc-headers: ...", "btc-headers: bad height ...", "btc-headers: no
// block rows in PATH" (a file that yields no row while no value is given),
// "--btc-block ...: want height:merkleroot", "--btc-block: bad height ...".
Result<std::optional<verify::BlockTable>> parseBTCHeaders(const std::string& headersPath,
                                                          const std::vector<std::string>& blockValues);
// The same on the text of a headers file (empty when there is none), without
// the "read btc-headers: ..." error.
Result<std::optional<verify::BlockTable>> parseBTCHeadersText(std::string_view headersText,
                                                              const std::vector<std::string>& blockValues);

}  // namespace morra::cli
