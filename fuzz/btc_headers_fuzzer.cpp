// The table of block roots: the input up to its first NUL is the text of a
// headers file, each later NUL-separated piece a --btc-block value.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/block_table_flags.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t split = bytes.find('\0');
  std::string_view text = bytes.substr(0, split);
  std::vector<std::string> values;
  while (split != std::string_view::npos) {
    bytes.remove_prefix(split + 1);
    split = bytes.find('\0');
    values.emplace_back(bytes.substr(0, split));
  }
  (void)morra::cli::parseBTCHeadersText(text, values);
  return 0;
}
