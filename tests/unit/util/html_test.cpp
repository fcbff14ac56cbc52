// Escaping of evidence texts for the HTML reports.
#include <gtest/gtest.h>

#include "util/html.hpp"

namespace morra::util {
namespace {

TEST(HtmlText, EscapesMarkupAndShowsHazardsInEscapeForm) {
  struct Case {
    const char* label;
    std::string in;
    std::string out;
  };
  // Markup characters become entities; control, direction and invalid bytes become visible
  // escapes. An ampersand is escaped even where it begins an entity, so the reader sees the
  // original text. Some literals are split because a hex escape takes in every hex digit after it:
  // unsplit, the f of "fdp.exe" would join \xae.
  const Case cases[] = {
      {"plain", "https://example.org/page?a=1", "https://example.org/page?a=1"},
      {"markup", "<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
      {"attribute break", "\"><img src=x onerror='y'>", "&quot;&gt;&lt;img src=x onerror=&#39;y&#39;&gt;"},
      {"entity", "&amp; &#60;", "&amp;amp; &amp;#60;"},
      {"line feed and escape", "a\nVERIFIED\x1b[2J", "a\\nVERIFIED\\x1b[2J"},
      {"bidi override", "\xe2\x80\xae" "fdp.exe", "\\u202efdp.exe"},
      {"line separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c\xc2\x85" "d", "a\\u2028b\\u2029c\\u0085d"},
      {"direction marks", "\xe2\x80\x8e" "x\xe2\x80\x8f" "y\xd8\x9c", "\\u200ex\\u200fy\\u061c"},
      {"invalid byte", "a\xff<", "a\\xff&lt;"},
      {"kept letters", "díe ✓ −", "díe ✓ −"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(htmlText(c.in), c.out);
  }
}

TEST(HtmlDocument, LoadsNothingAndNamesItsMaking) {
  const std::string doc = htmlDocument("nl", "t", "<p>x</p>\n", HtmlFooter{"morra-verify timeline '<a>'", "v", "w"});
  // The policy has to stand in the head before any content, as a meta policy does not govern what
  // precedes it.
  EXPECT_TRUE(doc.starts_with("<!DOCTYPE html>\n<html lang=\"nl\">\n<head>\n<meta charset=\"utf-8\">\n"
                              "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                              "style-src 'unsafe-inline'; img-src data:;"));
  EXPECT_EQ(doc.find("<script"), std::string::npos);
  // The command is passed in raw and escaped on its way into the footer.
  EXPECT_NE(doc.find("Opdracht: <code>morra-verify timeline &#39;&lt;a&gt;&#39;</code>"), std::string::npos);
}

}  // namespace
}  // namespace morra::util
