#pragma once
// The line difference of two page texts: what a capture added and removed
// against the previous one, recomputed by the verifier from the two texts.
#include <cstdint>
#include <string>
#include <string_view>

namespace morra::verify {

// Above this many cells (middle lines of the old text times middle lines of
// the new text) the exact table is not built and the coarse count is used.
// At the limit itself the table still holds about six million cells.
inline constexpr std::uint64_t kMaxExactDiffCells = 6'000'000;

// The difference text of the coarse method, written without a line feed.
inline constexpr std::string_view kCoarseDiffNotice =
    "@@ te groot voor regel-voor-regel weergave; recompute met de losse teksten @@";

struct LineDiffResult {
  std::int64_t Added = 0;
  std::int64_t Removed = 0;
  bool Changed = false;
  // "+ line\n" and "- line\n" for every added and removed line (no context,
  // no hunk headers); kCoarseDiffNotice for the coarse method; empty when
  // the texts are equal.
  std::string Diff;
  std::string Method;  // "equal", "lcs" or "coarse"
};

// Makes two texts comparable: CR LF and lone CR become LF, spaces and tabs at
// the end of every line are removed, and every run of three or more line
// feeds becomes two.
std::string normalizeLines(std::string_view text);

// Compares the normalised old and new texts line by line, byte for byte.
// Lines of the common prefix and suffix are never listed. Within a changed
// block removed lines come before added ones wherever the longest common
// subsequence leaves the choice open. When the changed middles exceed
// kMaxExactDiffCells, lines are only counted per distinct content, so lines
// that merely moved count as neither added nor removed. Never fails.
LineDiffResult LineDiff(std::string_view oldText, std::string_view newText);

}  // namespace morra::verify
