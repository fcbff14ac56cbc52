// Escaping of evidence texts for the HTML reports.
#include <gtest/gtest.h>

#include "bundle/verify_html.hpp"
#include "util/html.hpp"

namespace morra::util {
namespace {

TEST(HtmlText, EscapesMarkupAndShowsHazardsInEscapeForm) {
  struct Case {
    const char* label;
    std::string in;
    std::string out;
  };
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
  EXPECT_TRUE(doc.starts_with("<!DOCTYPE html>\n<html lang=\"nl\">\n<head>\n<meta charset=\"utf-8\">\n"
                              "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                              "style-src 'unsafe-inline'; img-src data:;"));
  EXPECT_EQ(doc.find("<script"), std::string::npos);
  EXPECT_NE(doc.find("Opdracht: <code>morra-verify timeline &#39;&lt;a&gt;&#39;</code>"), std::string::npos);
}

// An attestation that proof of work confirmed shows when its block was mined;
// one too shallow says so.
TEST(VerifyHtml, ProofOfWorkConfirmationsShowTheBlockTime) {
  verify::OTSResult ots;
  ots.Status = "confirmed";
  ots.Attestations = std::vector<verify::Attestation>(2);
  for (std::size_t i = 0; i < 2; ++i) {
    (*ots.Attestations)[i].Kind = "bitcoin";
    (*ots.Attestations)[i].BlockHeight = 465695 + i;
  }
  ots.BTCChain = {{.Attestation = 1, .BlockHeight = 465695, .BlockHash = "00ab", .BlockTime = "2017-05-10T03:32:10Z",
                   .HeadersOnTop = 1, .Rule = verify::ChainRule::LinkedToCheckpoint, .CheckpointHeight = 465695,
                   .Confirmed = true},
                  {.Attestation = 2, .BlockHeight = 465696, .BlockHash = "00cd", .BlockTime = "2017-05-10T03:40:00Z",
                   .HeadersOnTop = 0, .Rule = verify::ChainRule::LinkedToCheckpoint, .CheckpointHeight = 467711,
                   .Confirmed = false}};
  const std::string doc = verify::formatVerifyHtml(verify::BundleResult{}, std::nullopt, ots, {}, HtmlFooter{});
  EXPECT_NE(doc.find("confirmed by proof of work</span>: mined 2017-05-10T03:32:10Z, linked up to the checkpoint at "
                     "height 465695"),
            std::string::npos);
  EXPECT_NE(doc.find("not confirmed by proof of work</span>: not linked up to the checkpoint at height 467711"),
            std::string::npos);
  ots.BTCChain = {{.Attestation = 1, .BlockHeight = 900000, .BlockHash = "00ab", .BlockTime = "2025-05-10T03:32:10Z",
                   .HeadersOnTop = 1, .Rule = verify::ChainRule::Depth, .CheckpointHeight = 832607,
                   .Confirmed = true},
                  {.Attestation = 2, .BlockHeight = 900001, .BlockHash = "00cd", .BlockTime = "2025-05-10T03:40:00Z",
                   .HeadersOnTop = 0, .Rule = verify::ChainRule::Depth, .CheckpointHeight = 832607,
                   .Confirmed = false}};
  const std::string deep = verify::formatVerifyHtml(verify::BundleResult{}, std::nullopt, ots, {}, HtmlFooter{});
  EXPECT_NE(deep.find("confirmed by proof of work</span>: mined 2025-05-10T03:32:10Z, 1 header on top, above the "
                      "highest checkpoint at height 832607"),
            std::string::npos);
  EXPECT_NE(deep.find("not confirmed by proof of work</span>: only 0 headers on top"), std::string::npos);
}

}  // namespace
}  // namespace morra::util
