/*
 * Turns hex block headers from the test data into raw bytes, kept in a map that is filled on first
 * use and shared by later callers.
 */
#include "support/bitcoin_headers.hpp"

#include <sstream>

#include "support/e2e.hpp"
#include "util/hex.hpp"

namespace morra::testing {

std::span<const unsigned char, 80> headerSpan(const std::string& header) {
  // The header must hold 80 bytes and outlive the span, which only points into it.
  return std::span<const unsigned char, 80>(reinterpret_cast<const unsigned char*>(header.data()), 80);
}

std::string fromHex(std::string_view hex) { return util::decodeHex(hex).value(); }

const std::map<std::uint64_t, std::string>& epochBoundaries() {
  static const std::map<std::uint64_t, std::string> headers = [] {
    std::map<std::uint64_t, std::string> out;
    std::istringstream in(readTestFile(testData("bitcoin/epoch-boundaries.tsv")));
    std::string line;
    // The first line is dropped unparsed, so data starts on the second.
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::size_t tab = line.find('\t');
      out[std::stoull(line.substr(0, tab))] = fromHex(line.substr(tab + 1));
    }
    return out;
  }();
  return headers;
}

}  // namespace morra::testing
