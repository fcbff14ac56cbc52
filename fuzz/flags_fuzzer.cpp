// The flag parser on argument lists split from the input at NUL bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/flags.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One empty argument exists from the start, so back() is valid even when the first byte is not
  // NUL. N NULs give N+1 arguments: "a\0\0b" becomes "a", "", "b", and empty input one empty
  // argument.
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  // The flag set is handed the addresses of these locals, so they are declared before it and
  // outlive it.
  bool json = false, pinned = false;
  std::string tsr, root;
  std::vector<std::string> blocks;
  morra::cli::FlagSet flags;
  flags.addSwitch("json", &json, "switch");
  flags.addText("tsr", &tsr, "text with `placeholder`");
  flags.addText("tsa-root", &root, "text");
  flags.addSwitch("require-pinned-tsa", &pinned, "switch");
  flags.addRepeatable("btc-block", &blocks, "repeatable");
  // No parsed value is checked here; a run fails only by crashing.
  flags.parse(args);
  flags.listing();
  return 0;
}
