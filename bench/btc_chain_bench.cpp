// Times the header-chain check on 1,000,000 linked headers (80 MB binary,
// 161 MB as hex text), beside the bare double SHA-256 of the same headers in
// a plain loop that reads the binary file. The headers are made up: linked,
// placed by a pinned checkpoint, but without real work, so the check hashes and links every header and finds
// the first one's fault; the second pass is skipped for a failed run.
// Prints wall time and the peak resident set size of each case.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ots/block_header.hpp"
#include "ots/btc_chain.hpp"
#include "ots/btc_checkpoints.hpp"
#include "util/hex.hpp"

namespace {

bool resetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

long peakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

constexpr std::size_t kHeaders = 1000000;

// The headers one by one, each linked to the one before, the first to the
// last pinned checkpoint.
template <class Sink>
void makeHeaders(Sink sink) {
  std::string prevDisplay = morra::verify::pinnedEpochs().back().lastHash;
  std::string prev = *morra::util::decodeHex(prevDisplay);
  prev = std::string(prev.rbegin(), prev.rend());
  std::array<unsigned char, 80> header{};
  for (std::size_t i = 0; i < kHeaders; ++i) {
    header[0] = 0x04;
    std::copy(prev.begin(), prev.end(), header.begin() + 4);
    for (int b = 0; b < 8; ++b) header[36 + b] = static_cast<unsigned char>(i >> (8 * b));
    const std::uint32_t time = 1700000000u + std::uint32_t(i) * 600u, bits = 0x17038c12;
    for (int b = 0; b < 4; ++b) {
      header[68 + b] = static_cast<unsigned char>(time >> (8 * b));
      header[72 + b] = static_cast<unsigned char>(bits >> (8 * b));
    }
    sink(header);
    morra::verify::BlockHash hash = morra::verify::blockHash(header);
    prev.assign(hash.begin(), hash.end());
  }
}

template <class Fn>
void timeCase(const char* name, Fn fn) {
  bool reset = resetPeakRss();
  auto start = std::chrono::steady_clock::now();
  std::string outcome = fn();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-44s %7.2f s  peak RSS %6ld KiB%s  %s\n", name, seconds, peakRssKiB(), reset ? "" : " (process)",
              outcome.c_str());
}

}  // namespace

int main() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "morra-btc-chain-bench";
  std::filesystem::create_directories(dir);
  const std::string binary = (dir / "headers.bin").string(), text = (dir / "headers.txt").string();
  {
    std::ofstream bin(binary, std::ios::binary), hex(text, std::ios::binary);
    makeHeaders([&](const std::array<unsigned char, 80>& h) {
      std::string bytes(reinterpret_cast<const char*>(h.data()), h.size());
      bin << bytes;
      hex << morra::util::hexLower(bytes) << "\n";
    });
  }
  std::printf("1,000,000 headers: %s (%ju bytes), %s (%ju bytes)\n", binary.c_str(),
              std::uintmax_t(std::filesystem::file_size(binary)), text.c_str(),
              std::uintmax_t(std::filesystem::file_size(text)));

  timeCase("read + double SHA-256 of each header, binary", [&] {
    std::ifstream in(binary, std::ios::binary);
    std::array<unsigned char, 80> h{};
    std::size_t count = 0;
    while (in.read(reinterpret_cast<char*>(h.data()), 80)) count += morra::verify::blockHash(h)[0] != 1;
    return std::to_string(count) + " hashed";
  });
  for (const std::string& path : {binary, text}) {
    timeCase(path.ends_with(".bin") ? "checkChainFile, binary" : "checkChainFile, hex text", [&] {
      morra::verify::ChainOptions options;
      options.heights = {900000};
      auto result = morra::verify::checkChainFile(path, options);
      if (!result) return result.error().message;
      return std::to_string(result->failures.size()) + " failure(s), " + std::to_string(result->notes.size()) +
             " note(s)";
    });
  }
  std::filesystem::remove_all(dir);
  return 0;
}
