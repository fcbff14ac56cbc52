// Times LineDiff on the shapes the timeline meets: a middle of 2,000 by 3,000
// changed lines (the largest exact table), the next size up (coarse), and two
// 1 MiB page texts that differ in a few places, close together or spread out.
// Prints wall time and the peak resident set size of each case.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "timeline/linediff.hpp"

namespace {

// Resets the kernel's peak-RSS mark of this process (Linux 4.0 and later),
// so each case reports its own peak; false when the kernel does not allow it.
bool resetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

// VmHWM of /proc/self/status in KiB; -1 when unavailable.
long peakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::string numberedLines(const char* prefix, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(prefix) + std::to_string(i) + "\n";
  return text;
}

// About 1 MiB of page text: lines of some 60 bytes, every one distinct.
std::string pageText() {
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i) {
    text += "Paragraaf " + std::to_string(i) + ": de gemeente maakt bekend dat het besluit is genomen.\n";
  }
  return text;
}

// Replaces the line that starts after the n-th line feed.
std::string changeLine(std::string text, int n, const std::string& replacement) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) start = text.find('\n', start) + 1;
  std::size_t end = text.find('\n', start);
  return text.replace(start, end - start, replacement);
}

void run(const char* label, const std::string& oldText, const std::string& newText) {
  const bool reset = resetPeakRss();
  auto begin = std::chrono::steady_clock::now();
  morra::verify::LineDiffResult result = morra::verify::LineDiff(oldText, newText);
  auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  std::printf("%-34s %-6s +%-6lld -%-6lld %9.1f ms  peak RSS %7ld KiB%s\n", label, result.Method.c_str(),
              static_cast<long long>(result.Added), static_cast<long long>(result.Removed), elapsed, peakRssKiB(),
              reset ? "" : " (since start)");
}

}  // namespace

int main() {
  const std::string page = pageText();
  std::string clustered = changeLine(page, 8000, "Gewijzigd A");
  clustered = changeLine(clustered, 8010, "Gewijzigd B");
  clustered = changeLine(clustered, 8025, "Gewijzigd C");
  std::string spread = changeLine(page, 100, "Gewijzigd A");
  spread = changeLine(spread, 9000, "Gewijzigd B");
  spread = changeLine(spread, 16000, "Gewijzigd C");
  const std::string old2000 = numberedLines("oud ", 2000);
  const std::string new3000 = numberedLines("nieuw ", 3000);
  const std::string new3001 = numberedLines("nieuw ", 3001);

  std::printf("page text: %zu bytes\n", page.size());
  run("1 MiB, 3 changes within 26 lines", page, clustered);
  run("1 MiB, 3 changes spread out", page, spread);
  run("middle 2000 x 3000 (exact)", old2000, new3000);
  run("middle 2000 x 3001 (coarse)", old2000, new3001);
  return 0;
}
