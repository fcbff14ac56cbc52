// The line difference of two texts split from the input at its first NUL.
#include <cstdint>
#include <string_view>

#include "timeline/linediff.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t split = bytes.find('\0');
  std::string_view oldText = bytes.substr(0, split);
  std::string_view newText = split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);
  morra::verify::LineDiff(oldText, newText);
  return 0;
}
