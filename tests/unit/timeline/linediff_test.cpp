// The line difference: normalisation, the exact walk with its tie rule, the
// cell limit and the coarse count.
#include "timeline/linediff.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace morra::verify {
namespace {

// One row of the table: text goes in, want must come out, and label names the row when it fails.
struct NormCase {
  const char* label;
  std::string text;
  std::string want;
};

TEST(NormalizeLines, Table) {
  const NormCase cases[] = {
      {"empty", "", ""},
      {"crlf", "a\r\nb\r\n", "a\nb\n"},
      {"lone cr", "a\rb\r", "a\nb\n"},
      {"cr before crlf", "a\r\r\nb", "a\n\nb"},
      {"trailing spaces and tabs", "a \t \nb\t", "a\nb"},
      {"leading blanks stay", "  a\n\tb", "  a\n\tb"},
      {"other white space stays", "a\v\nb\xc2\xa0", "a\v\nb\xc2\xa0"},
      {"two line feeds stay", "a\n\nb", "a\n\nb"},
      {"run of three", "a\n\n\nb", "a\n\nb"},
      {"run of six", "a\n\n\n\n\n\nb", "a\n\nb"},
      {"blank lines count as empty", "a\n  \n\t\n \nb", "a\n\nb"},
      {"crlf run with blanks", "a \r\n \r\n\r\n\r\nb", "a\n\nb"},
      {"run at start", "\n\n\n\na", "\n\na"},
      {"run at end", "a\n\n\n\n", "a\n\n"},
      {"only line feeds", "\n\n\n", "\n\n"},
  };
  for (const NormCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(normalizeLines(c.text), c.want);
  }
}

// The six steps of the normalisation, one after the other, as a reference.
std::string normalizeByStep(std::string text) {
  // Makes one pass from left to right over the old text. Output is gathered in out and text is
  // assigned only after the loop, so a replacement is never scanned again: six line feeds with
  // three replaced by two become four, not two.
  auto replaceAll = [&text](std::string_view from, std::string_view to) {
    std::string out;
    for (std::size_t at = 0;;) {
      const std::size_t found = text.find(from, at);
      // Without a further match this copies the rest of the text, and the next line leaves the
      // loop before a replacement is added.
      out += text.substr(at, found == std::string::npos ? std::string::npos : found - at);
      if (found == std::string::npos) break;
      out += to;
      at = found + from.size();
    }
    text = out;
  };
  // The pair must go before the lone carriage return. The other way round "a\r\nb" would become
  // "a\n\nb", an empty line that was never there.
  replaceAll("\r\n", "\n");
  replaceAll("\r", "\n");
  std::string joined;
  for (std::size_t at = 0;;) {
    const std::size_t feed = text.find('\n', at);
    std::string line = text.substr(at, feed == std::string::npos ? std::string::npos : feed - at);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    joined += line;
    // The last line has no line feed after it. It is trimmed like the others but gets no feed, so
    // a text without a final line feed stays without one.
    if (feed == std::string::npos) break;
    joined += '\n';
    at = feed + 1;
  }
  // Collapsing has to wait for the trimming, because lines of blanks only form a run of feeds once
  // they are empty. One pass is not enough for long runs: six feeds become four, then three, then
  // two.
  text = joined;
  while (text.find("\n\n\n") != std::string::npos) replaceAll("\n\n\n", "\n\n");
  return text;
}

TEST(NormalizeLines, AgreesWithTheStepsOnEveryShortText) {
  // Every text of up to six bytes from the bytes that matter, and then some.
  const std::string alphabet = "a \t\r\n";
  std::vector<std::string> texts = {""};
  // The list grows while it is walked, so the walk uses an index: push_back may move the elements
  // and would invalidate an iterator. Texts of six bytes are not extended, which ends the loop
  // after 1 + 5 + 25 + ... + 15625 = 19531 texts.
  for (std::size_t from = 0; from < texts.size(); ++from) {
    if (texts[from].size() == 6) continue;
    for (char c : alphabet) texts.push_back(texts[from] + c);
  }
  for (const std::string& text : texts) {
    ASSERT_EQ(normalizeLines(text), normalizeByStep(text)) << ::testing::PrintToString(text);
  }
}

// One comparison with its expected outcome. method is "equal" when nothing differs after
// normalisation, "lcs" for the exact walk and "coarse" when only counts are given.
struct DiffCase {
  const char* label;
  std::string oldText;
  std::string newText;
  std::int64_t added;
  std::int64_t removed;
  bool changed;
  std::string diff;
  std::string method;
};

std::string lines(const char* prefix, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(prefix) + std::to_string(i) + "\n";
  return text;
}

// Every line written with sign before it, in order.
std::string signed_(char sign, const char* prefix, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(1, sign) + " " + prefix + std::to_string(i) + "\n";
  return text;
}

std::vector<DiffCase> diffCases() {
  // Shared lines around the large middles. With them the exact case has 2005 by 3005 lines, more
  // cells than the 2000 by 3001 middle that is already coarse, so it can only stay exact if the
  // common start and end are cut off first.
  const std::string head = "kop\nzelfde begin\n";
  const std::string tail = "zelfde einde\nvoet\n";
  std::string forward;
  std::string backward;
  // The same 2500 lines in opposite order leave a middle of 6250000 cells, above the limit. The
  // coarse count compares how often each line occurs, not where: the reversal counts 0 and 0 yet
  // is changed, and one x against three counts 2 added.
  for (int i = 0; i < 2500; ++i) forward += "regel " + std::to_string(i) + "\n";
  for (int i = 2499; i >= 0; --i) backward += "regel " + std::to_string(i) + "\n";
  // A text is split at its line feeds, so an empty text is one empty line: "" against "x" is one
  // removed and one added, and a final feed adds an empty line. In a tie the removal comes first:
  // "x\ny" against "y\nx" drops x, keeps y and adds x.
  return {
      {"identical", "a\nb\n", "a\nb\n", 0, 0, false, "", "equal"},
      {"crlf against lf", "a\r\nb\r\n", "a\nb\n", 0, 0, false, "", "equal"},
      {"trailing blanks", "a  \nb\t\n", "a\nb\n", 0, 0, false, "", "equal"},
      {"one against three empty lines", "a\n\nb", "a\n\n\n\nb", 0, 0, false, "", "equal"},
      {"one empty line against none", "a\n\nb", "a\nb", 0, 1, true, "- \n", "lcs"},
      {"trailing nbsp differs", "a\xc2\xa0", "a", 1, 1, true, "- a\xc2\xa0\n+ a\n", "lcs"},
      {"letter case differs", "Gemeente", "gemeente", 1, 1, true, "- Gemeente\n+ gemeente\n", "lcs"},
      {"line appended", "a", "a\nb", 1, 0, true, "+ b\n", "lcs"},
      {"empty against x", "", "x", 1, 1, true, "- \n+ x\n", "lcs"},
      {"x against empty", "x", "", 1, 1, true, "- x\n+ \n", "lcs"},
      {"middle line replaced", "a\nx\nb", "a\ny\nb", 1, 1, true, "- x\n+ y\n", "lcs"},
      {"swap ties towards removal", "x\ny", "y\nx", 1, 1, true, "- x\n+ x\n", "lcs"},
      {"table prefers addition", "a\nb\nc", "z\nb\nc\nd", 2, 1, true, "- a\n+ z\n+ d\n", "lcs"},
      {"prefix and suffix do not overlap", "a\na", "a", 0, 1, true, "- a\n", "lcs"},
      {"final line feed added", "a", "a\n", 1, 0, true, "+ \n", "lcs"},
      {"2000 by 3000 middle is exact", head + lines("oud ", 2000) + tail, head + lines("nieuw ", 3000) + tail,
       3000, 2000, true, signed_('-', "oud ", 2000) + signed_('+', "nieuw ", 3000), "lcs"},
      {"2000 by 3001 middle is coarse", head + lines("oud ", 2000) + tail, head + lines("nieuw ", 3001) + tail,
       3001, 2000, true, std::string(kCoarseDiffNotice), "coarse"},
      {"coarse ignores moved lines", forward, backward, 0, 0, true, std::string(kCoarseDiffNotice), "coarse"},
      {"coarse counts repeats", forward + "x\n", "x\nx\nx\n" + backward, 2, 0, true,
       std::string(kCoarseDiffNotice), "coarse"},
  };
}

// GoogleTest finds this by argument-dependent lookup and prints the label instead of a dump of the
// object's bytes.
void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.label; }

class LineDiffTest : public ::testing::TestWithParam<DiffCase> {};

TEST_P(LineDiffTest, CountsTextAndMethod) {
  const DiffCase& c = GetParam();
  LineDiffResult r = LineDiff(c.oldText, c.newText);
  EXPECT_EQ(r.Added, c.added);
  EXPECT_EQ(r.Removed, c.removed);
  EXPECT_EQ(r.Changed, c.changed);
  EXPECT_EQ(r.Diff, c.diff);
  EXPECT_EQ(r.Method, c.method);
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique, so two labels may not differ in punctuation alone.
std::string caseName(const ::testing::TestParamInfo<DiffCase>& param) {
  std::string name = param.param.label;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LineDiffTest, ::testing::ValuesIn(diffCases()), caseName);

// The walk must give a shortest edit: every line of an LCS stays unlisted.
// Checked on texts with repeated lines, where a greedy walk would go wrong.
TEST(LineDiff, ListsOnlyLinesOutsideTheCommonSubsequence) {
  const std::string oldText = "a\nb\nc\na\nb\nb\na";
  const std::string newText = "c\nb\na\nb\na\nc";
  // Only the counts are checked, not the listed lines: c b b a is also a common subsequence of
  // length 4, and every choice of that length gives the same counts.
  LineDiffResult r = LineDiff(oldText, newText);
  // The longest common subsequence has length 4 (e.g. b a b a), so 3 removed
  // of 7 and 2 added of 6.
  EXPECT_EQ(r.Removed, 3);
  EXPECT_EQ(r.Added, 2);
  EXPECT_EQ(r.Method, "lcs");
}

}  // namespace
}  // namespace morra::verify
