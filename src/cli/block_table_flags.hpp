#pragma once
// The trusted block table of --btc-headers and --btc-block: the rows of the
// headers file with the values on top.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ots/ots.hpp"
#include "util/error.hpp"

namespace morra::cli {

// The table of the headers file at headersPath (none when empty) and the
// --btc-block values "height:root" (trimmed, root in lower case, later
// values and values over rows winning); none when it would hold no entry.
// Errors: those of verify::readHeadersFile (a file that yields no row is
// one only while no value is given), "--btc-block "V": want
// height:merkleroot", "--btc-block: bad height "H"".
Result<std::optional<verify::BlockTable>> parseBTCHeaders(const std::string& headersPath,
                                                          const std::vector<std::string>& blockValues);
// The same on the text of a headers file (empty when there is none), with
// only the errors of verify::readHeadersText and of the values.
Result<std::optional<verify::BlockTable>> parseBTCHeadersText(std::string_view headersText,
                                                              const std::vector<std::string>& blockValues);

}  // namespace morra::cli
