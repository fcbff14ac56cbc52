#include "timeline/linediff.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <unordered_map>
#include <vector>

namespace morra::verify {
namespace {

using Lines = std::vector<std::string_view>;

// An LCS length never exceeds the shorter middle, and a table within the
// cell limit has a shorter side of at most 2,449 lines, so 16-bit cells
// suffice: about 12 MiB for six million cells instead of 48 with 64-bit ones.
using Cell = std::uint16_t;
static_assert(2450ull * 2450ull > kMaxExactDiffCells, "shorter side of an exact table stays below 2450 lines");
static_assert(2449 <= std::numeric_limits<Cell>::max(), "an LCS length fits a cell");

// The lines of a text, split at line feeds (a final line feed gives a last,
// empty line and the empty text gives one empty line), taken off at either
// end without being listed: only the lines left in the middle are split
// into views, which point into the text.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text)
      : text_(text), end_(text.size()), count_(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1),
        remaining_(count_) {}

  std::size_t count() const { return count_; }
  std::size_t remaining() const { return remaining_; }
  // The bytes of the remaining lines, the line feeds between them included.
  std::size_t remainingBytes() const { return remaining_ == 0 ? 0 : end_ - begin_; }

  std::string_view front() const { return text_.substr(begin_, lineEnd(begin_) - begin_); }
  void dropFront() {
    begin_ = lineEnd(begin_) + 1;
    --remaining_;
  }
  std::string_view back() const {
    const std::size_t start = lineStart(end_);
    return text_.substr(start, end_ - start);
  }
  void dropBack() {
    // With one line left the cursor is empty; its bounds no longer matter.
    end_ = remaining_ > 1 ? lineStart(end_) - 1 : begin_;
    --remaining_;
  }

  // The remaining lines.
  Lines middle() const {
    Lines lines;
    lines.reserve(remaining_);
    std::size_t start = begin_;
    for (std::size_t i = 0; i < remaining_; ++i) {
      const std::size_t end = lineEnd(start);
      lines.push_back(text_.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

 private:
  // The end of the line that starts at start: its line feed, or the text's end.
  std::size_t lineEnd(std::size_t start) const {
    const std::size_t end = text_.find('\n', start);
    return end == std::string_view::npos ? text_.size() : end;
  }
  // The start of the line that ends at end.
  std::size_t lineStart(std::size_t end) const {
    if (end == 0) return 0;
    const std::size_t feed = text_.rfind('\n', end - 1);
    return feed == std::string_view::npos ? 0 : feed + 1;
  }

  std::string_view text_;
  std::size_t begin_ = 0;  // where the first remaining line starts
  std::size_t end_;        // where the last remaining line ends
  std::size_t count_;
  std::size_t remaining_;
};

void appendLine(std::string& diff, char sign, std::string_view line) {
  diff += sign;
  diff += ' ';
  diff += line;
  diff += '\n';
}

// Counts each distinct middle line up for the old text and down for the new
// one; what stays positive was removed, what goes negative was added.
LineDiffResult coarseDiff(std::span<const std::string_view> oldMiddle, std::span<const std::string_view> newMiddle) {
  std::unordered_map<std::string_view, std::int64_t> balance;
  balance.reserve(oldMiddle.size() + newMiddle.size());
  for (std::string_view line : oldMiddle) ++balance[line];
  for (std::string_view line : newMiddle) --balance[line];
  LineDiffResult result;
  for (const auto& [line, count] : balance) {
    if (count > 0) result.Removed += count;
    if (count < 0) result.Added -= count;
  }
  result.Changed = true;
  result.Diff = std::string(kCoarseDiffNotice);
  result.Method = "coarse";
  return result;
}

// The exact difference of the middles from a full longest-common-subsequence
// table. Lines are numbered by content first, so the table's inner loop
// compares integers rather than strings.
LineDiffResult exactDiff(std::span<const std::string_view> oldMiddle, std::span<const std::string_view> newMiddle) {
  const std::size_t m = oldMiddle.size();
  const std::size_t n = newMiddle.size();

  std::unordered_map<std::string_view, std::uint32_t> ids;
  ids.reserve(m + n);
  auto number = [&ids](std::span<const std::string_view> lines) {
    std::vector<std::uint32_t> out;
    out.reserve(lines.size());
    for (std::string_view line : lines) {
      out.push_back(ids.try_emplace(line, static_cast<std::uint32_t>(ids.size())).first->second);
    }
    return out;
  };
  const std::vector<std::uint32_t> a = number(oldMiddle);
  const std::vector<std::uint32_t> b = number(newMiddle);

  // L[i][j] is the LCS length of a[i..) and b[j..); the last row and column
  // stay 0. A middle of zero lines needs no table: the walk below only
  // writes the other side.
  const std::size_t width = n + 1;
  std::vector<Cell> table;
  if (m > 0 && n > 0) {
    table.assign((m + 1) * width, 0);
    for (std::size_t i = m; i-- > 0;) {
      Cell* row = &table[i * width];
      const Cell* below = row + width;
      for (std::size_t j = n; j-- > 0;) {
        row[j] = a[i] == b[j] ? static_cast<Cell>(below[j + 1] + 1) : std::max(below[j], row[j + 1]);
      }
    }
  }
  auto at = [&table, width](std::size_t i, std::size_t j) { return table[i * width + j]; };

  LineDiffResult result;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < m && j < n) {
    if (a[i] == b[j]) {
      ++i;
      ++j;
    } else if (at(i + 1, j) < at(i, j + 1)) {
      appendLine(result.Diff, '+', newMiddle[j++]);
      ++result.Added;
    } else {
      // A tie removes first, so removed lines precede added ones.
      appendLine(result.Diff, '-', oldMiddle[i++]);
      ++result.Removed;
    }
  }
  for (; i < m; ++i, ++result.Removed) appendLine(result.Diff, '-', oldMiddle[i]);
  for (; j < n; ++j, ++result.Added) appendLine(result.Diff, '+', newMiddle[j]);
  result.Changed = true;
  result.Method = "lcs";
  return result;
}

}  // namespace

std::string normalizeLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto stripTrailingBlanks = [&out] {
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  };
  // A line ends here: its trailing blanks go before the line feed is judged,
  // so a line of blanks counts as empty. A third line feed in a row is
  // dropped, which leaves every longer run at exactly two.
  auto endLine = [&out, &stripTrailingBlanks] {
    stripTrailingBlanks();
    const std::size_t size = out.size();
    if (size >= 2 && out[size - 1] == '\n' && out[size - 2] == '\n') return;
    out += '\n';
  };
  // Whole runs between line feeds are copied at once: texts run to tens of
  // MiB.
  std::size_t start = 0;
  for (;;) {
    const std::size_t feed = text.find('\n', start);
    const std::string_view line = text.substr(start, feed == std::string_view::npos ? feed : feed - start);
    // A CR before the line feed makes CR LF, one line end; any other CR is a
    // line end of its own.
    std::size_t from = 0;
    for (std::size_t cr = line.find('\r'); cr != std::string_view::npos; cr = line.find('\r', from)) {
      out.append(line.substr(from, cr - from));
      if (cr + 1 < line.size() || feed == std::string_view::npos) endLine();
      from = cr + 1;
    }
    out.append(line.substr(from));
    if (feed == std::string_view::npos) break;
    endLine();
    start = feed + 1;
  }
  stripTrailingBlanks();
  return out;
}

LineDiffResult LineDiff(std::string_view oldText, std::string_view newText) {
  const std::string oldNorm = normalizeLines(oldText);
  const std::string newNorm = normalizeLines(newText);
  if (oldNorm == newNorm) {
    LineDiffResult result;
    result.Method = "equal";
    return result;
  }
  LineCursor a(oldNorm);
  LineCursor b(newNorm);

  std::size_t prefix = 0;
  const std::size_t shorter = std::min(a.count(), b.count());
  while (prefix < shorter && a.front() == b.front()) {
    a.dropFront();
    b.dropFront();
    ++prefix;
  }
  // The suffix stops where it would reach into the prefix.
  while (a.remaining() > 0 && b.remaining() > 0 && a.back() == b.back()) {
    a.dropBack();
    b.dropBack();
  }

  const std::uint64_t middleLines = std::uint64_t{a.remaining()} + b.remaining();
  const std::uint64_t middleBytes = std::uint64_t{a.remainingBytes()} + b.remainingBytes();
  if (middleLines > kMaxDiffLines || middleBytes > kMaxDiffBytes) {
    LineDiffResult result;
    result.Changed = true;
    result.Method = "too-large";
    result.MiddleLines = static_cast<std::int64_t>(middleLines);
    result.MiddleBytes = static_cast<std::int64_t>(middleBytes);
    return result;
  }
  const Lines oldMiddle = a.middle();
  const Lines newMiddle = b.middle();
  const std::uint64_t cells = static_cast<std::uint64_t>(oldMiddle.size()) * newMiddle.size();
  LineDiffResult result = cells > kMaxExactDiffCells ? coarseDiff(oldMiddle, newMiddle) : exactDiff(oldMiddle, newMiddle);
  result.MiddleLines = static_cast<std::int64_t>(middleLines);
  result.MiddleBytes = static_cast<std::int64_t>(middleBytes);
  return result;
}

}  // namespace morra::verify
