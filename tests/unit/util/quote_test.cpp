// %q quoting and the terminal-safe display of input texts.
#include <gtest/gtest.h>

#include <string>

#include "util/quote.hpp"

namespace morra::util {
namespace {

struct TextCase {
  std::string input;
  std::string want;
};

TEST(Quote, EscapesWhatCannotBePrinted) {
  const TextCase cases[] = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\x00\x1b\x7f", 3), "\"\\x00\\x1b\\x7f\""},
      {"\xff" "a\xc3", "\"\\xffa\\xc3\""},
      {"caf\xc3\xa9 \xe2\x9c\x93", "\"caf\xc3\xa9 \xe2\x9c\x93\""},
      {"\xc2\x85", "\"\\u0085\""},                // C1 control
      {"\xc2\xa0", "\"\\u00a0\""},                // no-break space is not printable
      {"\xe2\x80\xae", "\"\\u202e\""},            // bidi override
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},    // language tag
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(quote(c.input), c.want);
  }
}

TEST(DisplaySafe, EscapesTerminalControlsOnly) {
  const TextCase cases[] = {
      {"https://example.org/a b", "https://example.org/a b"},
      {"back\\slash kept", "back\\slash kept"},
      {"\x1b[2K\rfake\n", "\\x1b[2K\\rfake\\n"},
      {"tab\there", "tab\\there"},
      {"\x7f", "\\x7f"},
      {"\xc2\x85\xc2\x9b", "\\u0085\\u009b"},
      {"\xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9", "\\u202a\\u202e\\u2066\\u2069"},
      // A no-break space stays; the line and paragraph separators break
      // lines in many terminals and pagers.
      {"\xc2\xa0 stays, \xe2\x80\xa8 \xe2\x80\xa9 do not", "\xc2\xa0 stays, \\u2028 \\u2029 do not"},
      {"bad \xff byte", "bad \\xff byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(displaySafe(c.input), c.want);
  }
}

}  // namespace
}  // namespace morra::util
