// The pieces of the HTML reports' figures: base64, the image signatures, and
// the collector that keeps an image's bytes within its bounds while the
// member is hashed.
#include <gtest/gtest.h>

#include "bundle/figure.hpp"
#include "util/base64.hpp"

namespace morra::verify {
namespace {

TEST(Base64, RfcVectors) {
  // RFC 4648, section 10.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(util::base64(in), out) << in;
}

TEST(SniffImage, SignaturesOnly) {
  struct Case {
    const char* label;
    std::string head;
    ImageKind kind;
  };
  const Case cases[] = {
      {"png", "\x89PNG\r\n\x1a\n....", ImageKind::Png},
      {"png cut short", "\x89PNG\r\n\x1a", ImageKind::None},
      {"jpeg", "\xff\xd8\xff\xe0", ImageKind::Jpeg},
      {"gif87a", "GIF87a", ImageKind::Gif},
      {"gif89a", "GIF89a..", ImageKind::Gif},
      {"gif of another version", "GIF90a", ImageKind::None},
      {"webp", std::string("RIFF\x10\x00\x00\x00WEBP", 12), ImageKind::WebP},
      {"riff of another form", std::string("RIFF\x10\x00\x00\x00WAVE", 12), ImageKind::None},
      {"webp cut short", "RIFF\x10\x00\x00\x00WEB", ImageKind::None},
      {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\">", ImageKind::None},
      {"empty", "", ImageKind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(sniffImage(c.head), c.kind);
  }
}

TEST(FigureCollector, KeepsAnImageWithinItsBoundsAndGivesBackTheRest) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "0123456789";
  struct Case {
    const char* label;
    std::vector<std::string> chunks;
    bool passed;
    std::uint64_t budget;
    bool figure;                  // a figure comes out
    FigureWithheld withheld;      // and why it has no bytes
    std::uint64_t budgetAfter;    // what the budget holds once the collector ended
  };
  const Case cases[] = {
      {"whole", {png}, true, 100, true, FigureWithheld::None, 100 - png.size()},
      // The signature split over chunks of one and three bytes.
      {"signature split", {png.substr(0, 1), png.substr(1, 3), png.substr(4)}, true, 100, true, FigureWithheld::None,
       100 - png.size()},
      {"failed check", {png}, false, 100, false, FigureWithheld::None, 100},
      {"no image", {"just text, no image"}, true, 100, false, FigureWithheld::None, 100},
      {"shorter than a signature", {"GIF"}, true, 100, false, FigureWithheld::None, 100},
      {"budget spent", {png}, true, 10, true, FigureWithheld::ReportFull, 10},
      {"budget spent on a later chunk", {png.substr(0, 12), png.substr(12)}, true, 14, true,
       FigureWithheld::ReportFull, 14},
      {"too large", {png, std::string(kMaxFigureBytes, 'x')}, true, kMaxReportFigureBytes, true,
       FigureWithheld::TooLarge, kMaxReportFigureBytes},
      // Its own size is the reason, even when the budget ran out first.
      {"too large beyond the budget", {png, std::string(kMaxFigureBytes, 'x')}, true, 10, true,
       FigureWithheld::TooLarge, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FigureBudget budget(c.budget);
    std::shared_ptr<const ArtifactFigure> figure;
    std::string all;
    {
      FigureCollector collector(budget);
      for (const std::string& chunk : c.chunks) {
        collector.add(chunk);
        all += chunk;
      }
      figure = collector.finish(c.passed, "shot.png", static_cast<std::int64_t>(all.size()), "digest");
    }
    ASSERT_EQ(figure != nullptr, c.figure);
    if (figure) {
      EXPECT_EQ(figure->Withheld, c.withheld);
      EXPECT_EQ(figure->Kind, ImageKind::Png);
      EXPECT_EQ(figure->Bytes, c.withheld == FigureWithheld::None ? all : std::string());
      EXPECT_EQ(figure->Name, "shot.png");
    }
    // What is left: nothing more can be taken, all of it can.
    EXPECT_FALSE(budget.take(c.budgetAfter + 1));
    EXPECT_TRUE(budget.take(c.budgetAfter));
  }
}

}  // namespace
}  // namespace morra::verify
