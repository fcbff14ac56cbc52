/*
 * Reads a shard given as index and count, passing both halves through one strict number reader
 * before the range is checked.
 */
#include "cli/shard_flag.hpp"

#include <charconv>
#include <optional>

#include "util/quote.hpp"

namespace morra::cli {

Result<batch::Shard> parseShard(std::string_view text) {
  auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops quietly at the first non-digit, so the end is compared too: "0/4/2" splits
    // at its first slash, and "4/2" is then refused.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  };
  const auto slash = text.find('/');
  std::optional<std::uint64_t> index, count;
  if (slash != std::string_view::npos) {
    index = number(text.substr(0, slash));
    count = number(text.substr(slash + 1));
  }
  // This also refuses a count of 0, as no index is below it.
  if (!index || !count || *index >= *count) {
    return fail("--shard " + util::quote(text) + ": want I/N with 0 <= I < N", ErrorKind::Usage);
  }
  return batch::Shard{*index, *count};
}

}  // namespace morra::cli
