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

// Above this many middle lines (old and new together) the lines are not
// compared at all: the result says the change is too large to show. Below
// it the work is bounded by the exact table's cells or, for the coarse count,
// by one hash of each middle line; the memory beside the two normalised texts
// by a view per middle line and, for the coarse count, a counter per
// distinct line: together under 50 MiB at the limit. Real page texts run to
// some ten thousand lines.
inline constexpr std::uint64_t kMaxDiffLines = 500'000;

// Above this many bytes of middle lines (old and new together, line feeds
// between them included) the lines are not compared either: the change is
// too large to show. The difference text lists every changed line, so this
// bounds it (plus three bytes per line) and every report form of it, which
// escapes a byte into at most six: some 60 MiB for one pair at the limit,
// beside the two texts. Long lines reach it far below the line bound: 2,400
// lines of 14 KB on either side, which the exact table takes, would list
// 64 MiB. Real page texts run to some hundred KiB.
inline constexpr std::uint64_t kMaxDiffBytes = 8ull << 20;

// The difference text of the coarse method, written without a line feed.
inline constexpr std::string_view kCoarseDiffNotice =
    "@@ te groot voor regel-voor-regel weergave; recompute met de losse teksten @@";

struct LineDiffResult {
  std::int64_t Added = 0;
  std::int64_t Removed = 0;
  bool Changed = false;
  // "+ line\n" and "- line\n" for every added and removed line (no context,
  // no hunk headers); kCoarseDiffNotice for the coarse method; empty when
  // the texts are equal or the change is too large.
  std::string Diff;
  std::string Method;  // "equal", "lcs", "coarse" or "too-large"
  // The middle lines of both texts together, and their bytes; set for every
  // method but "equal". Above kMaxDiffLines or kMaxDiffBytes the method is
  // "too-large": Changed is set, and the counts stay 0 as nothing was
  // compared.
  std::int64_t MiddleLines = 0;
  std::int64_t MiddleBytes = 0;
};

// Whether a "too-large" result was stopped by the line bound (else by the
// byte bound).
inline bool overLineBound(const LineDiffResult& diff) {
  return static_cast<std::uint64_t>(diff.MiddleLines) > kMaxDiffLines;
}

// Makes two texts comparable: CR LF and lone CR become LF, spaces and tabs at
// the end of every line are removed, and every run of three or more line
// feeds becomes two.
std::string normalizeLines(std::string_view text);

// Compares the normalised old and new texts line by line, byte for byte.
// Lines of the common prefix and suffix are never listed. Within a changed
// block removed lines come before added ones wherever the longest common
// subsequence leaves the choice open. When the changed middles exceed
// kMaxExactDiffCells, lines are only counted per distinct content, so lines
// that merely moved count as neither added nor removed; above kMaxDiffLines
// or kMaxDiffBytes they are not compared. Memory stays linear in the two texts: the middle
// lines are split only after the common prefix and suffix are cut off, and
// only when they are within the limit. Never fails.
LineDiffResult LineDiff(std::string_view oldText, std::string_view newText);

}  // namespace morra::verify
