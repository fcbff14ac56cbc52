// The table of trusted block roots from --btc-headers and --btc-block.
#include <gtest/gtest.h>

#include "cli/block_table_flags.hpp"
#include "support/e2e.hpp"

namespace morra::verify {
namespace {

// "height=root" lines of the table, "(no table)", or "error: " and the message.
std::string table(const std::string& fileText, const std::vector<std::string>& values = {}) {
  // Stays in scope until the function returns, so the directory is still there when the parser
  // reads the file.
  testing::ScratchDir dir;
  std::string path = fileText == "<none>" ? "" : dir.write("headers.txt", fileText);
  auto parsed = cli::parseBTCHeaders(path, values);
  if (!parsed) {
    std::string message = parsed.error().message;
    // The scratch path is not known beforehand, so a message that ends with it gets the fixed word
    // PATH instead. The check for an empty path matters: every string ends with the empty string,
    // so without it PATH would be appended to errors that name no file.
    if (!path.empty() && message.ends_with(path)) message.replace(message.size() - path.size(), path.size(), "PATH");
    return "error: " + message;
  }
  // Two layers are unwrapped: the result may hold an error, and a good result may still hold no
  // table, when neither flag was given.
  if (!*parsed) return "(no table)";
  std::string out;
  // Rows come out in the table's own iteration order, so a want with several rows depends on that
  // order.
  for (const auto& [height, root] : **parsed) out += std::to_string(height) + "=" + root + "\n";
  return out;
}

struct Case {
  const char* label;
  std::string file;  // "<none>" for no --btc-headers
  std::vector<std::string> values;
  std::string want;
};
// Without this, googletest would print a failing parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class BtcHeaders : public ::testing::TestWithParam<Case> {};

TEST_P(BtcHeaders, Table) { EXPECT_EQ(table(GetParam().file, GetParam().values), GetParam().want); }

// A row is a height, a root and ignored extra fields, split at runs of space, tab, comma or colon:
// " ,: 7 ,, x ::" gives 7=x. A line with fewer than two fields is skipped, so "400" and "5;abc"
// are no errors by themselves, but "12a3 root" has two fields and fails on its height. Heights go
// up to 18446744073709551615; one more is refused. The labels become test names, hence underscores
// instead of spaces.
INSTANTIATE_TEST_SUITE_P(
    File, BtcHeaders,
    ::testing::Values(
        Case{"nothing", "<none>", {}, "(no table)"}, Case{"space_separated_upper_case", "100 AbCd\n", {}, "100=abcd\n"},
        Case{"every_separator", "1 a\n2,b\n3:c\n4\td\textra fields\n", {}, "1=a\n2=b\n3=c\n4=d\n"},
        Case{"runs_and_ends_of_separators", " ,: 7 ,, x ::\n", {}, "7=x\n"},
        // A file that yields no block row asks for a confirmation that cannot run.
        Case{"skipped_lines", "# 1 comment\n\n   \n400\n  # 2 indented comment\n", {},
             "error: btc-headers: no block rows in PATH"},
        Case{"empty_file", "", {}, "error: btc-headers: no block rows in PATH"},
        Case{"other_separator", "5;abc\n6|def\n", {}, "error: btc-headers: no block rows in PATH"},
        Case{"crlf_and_no_final_newline", "5 aa\r\n6 bb", {}, "5=aa\n6=bb\n"},
        Case{"unicode_white_space_trimmed", "\u00a0\u3000 8 cc\u2003\u0085\n", {}, "8=cc\n"},
        Case{"other_white_space_is_no_separator", "9 a\u00a0b\n", {}, "9=a\u00a0b\n"},
        Case{"unicode_lower_case", "10 \u00c4B\u0130\n", {}, "10=\u00e4bi\n"},
        Case{"invalid_utf8_in_a_root", "11 A\xff\n", {}, "11=a\ufffd\n"},
        Case{"later_line_wins", "12 old\n12 new\n", {}, "12=new\n"},
        Case{
            "leading_zeros_and_largest_height", "007 a\n18446744073709551615 b\n", {}, "7=a\n18446744073709551615=b\n"},
        Case{"letter_in_height", "1 ok\n12a3 root\n", {}, "error: btc-headers: bad height \"12a3\""},
        Case{"signed_height", "+5 root\n", {}, "error: btc-headers: bad height \"+5\""},
        Case{"height_too_large",
             "18446744073709551616 root\n",
             {},
             "error: btc-headers: bad height \"18446744073709551616\""},
        Case{"height_quoted_with_escapes", "1\x01\"2 root\n", {}, "error: btc-headers: bad height \"1\\x01\\\"2\""}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.label); });

// A value splits at its first colon, so "5:a:b" gives the root a:b, and both halves are trimmed.
// Values are laid over the rows of the file, and the check for an empty table comes after that: a
// file with just comments passes once "3:x" adds a row. A bad height is quoted as it was given,
// spaces included.
INSTANTIATE_TEST_SUITE_P(
    Values, BtcHeaders,
    ::testing::Values(
        Case{"trimmed_and_lowered", "<none>", {" 5 :  ABC\t"}, "5=abc\n"}, Case{"empty_root", "<none>", {"5:"}, "5=\n"},
        Case{"further_colons_stay_in_the_root", "<none>", {"5:a:b"}, "5=a:b\n"},
        Case{"later_value_wins", "<none>", {"5:a", "5:b"}, "5=b\n"},
        Case{"value_beats_the_file", "5 file\n6 kept\n", {"5:flag"}, "5=flag\n6=kept\n"},
        Case{"comments_only_file_and_a_value", "# nothing\n", {"3:x"}, "3=x\n"},
        Case{"no_colon", "<none>", {"5 abc"}, "error: --btc-block \"5 abc\": want height:merkleroot"},
        Case{"empty_value", "<none>", {""}, "error: --btc-block \"\": want height:merkleroot"},
        Case{"bad_height_shown_untrimmed", "<none>", {" 5x :abc"}, "error: --btc-block: bad height \" 5x \""},
        Case{"empty_height", "<none>", {":abc"}, "error: --btc-block: bad height \"\""},
        Case{"file_error_comes_first", "x y\n", {"nope"}, "error: btc-headers: bad height \"x\""}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.label); });

// A valid value does not make up for a file that cannot be opened. This message has the path in
// the middle, where table() would not replace it, so the test uses a fixed path.
TEST(BtcHeadersFile, Unreadable) {
  auto parsed = cli::parseBTCHeaders("/nonexistent/headers.txt", {"5:a"});
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message, "read btc-headers: open /nonexistent/headers.txt: no such file or directory");
}

}  // namespace
}  // namespace morra::verify
