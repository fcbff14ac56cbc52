// The pieces of the HTML reports' figures: the image signatures, the sizes
// that image headers declare, and the collector that keeps an image's bytes
// within its bounds while the member is hashed.
#include <gtest/gtest.h>

#include "bundle/figure.hpp"

namespace morra::verify {
namespace {

TEST(SniffImage, SignaturesOnly) {
  struct Case {
    const char* label;
    std::string head;
    ImageKind kind;
  };
  // The complete RIFF rows pass a length of 12 because their size field holds NUL bytes; without
  // it the string would end after five bytes. That size is not compared with the bytes present:
  // the webp row declares 16 but has only four after the field.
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

// Header bytes: unsigned integers of n bytes, big- and little-endian.
std::string be(std::uint64_t value, int n) {
  // The highest byte goes first: 1280 is 0x0500, so in four bytes it becomes 00 00 05 00.
  std::string out;
  for (int i = n - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}
std::string le(std::uint64_t value, int n) {
  // The lowest byte goes first: 640 is 0x0280, so in two bytes it becomes 80 02.
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}
std::string bytes(std::initializer_list<int> list) {
  // Appending one char at a time keeps zero bytes, which a string literal without a length would
  // end at.
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

const std::string kPngSignature = "\x89PNG\r\n\x1a\n";
// The chunk's 13 bytes are width, height and five more fields, and no CRC follows. Width lies at
// offsets 16 to 19 and height at 20 to 23, so cutting the result to 23 bytes loses the last byte
// of the height. Another chunk name gives a header whose size must not be read.
std::string pngHeader(std::uint64_t width, std::uint64_t height, std::string_view chunk = "IHDR") {
  return kPngSignature + be(13, 4) + std::string(chunk) + be(width, 4) + be(height, 4) + bytes({8, 6, 0, 0, 0});
}
// A JPEG segment: its marker, its length (itself included) and its payload.
std::string segment(int code, const std::string& payload) {
  // A payload of 4 bytes gets the length 6, so a reader that skips by this length lands on the
  // next marker.
  return bytes({0xFF, code}) + be(payload.size() + 2, 2) + payload;
}
// A start of frame: precision, height, width, one component.
std::string startOfFrame(int code, std::uint64_t width, std::uint64_t height) {
  // Height comes before width here, the reverse of the PNG and GIF headers, so the rows use
  // unequal sides to catch a swap.
  return segment(code, bytes({8}) + be(height, 2) + be(width, 2) + bytes({1, 1, 0x11, 0}));
}
const std::string kSoi = bytes({0xFF, 0xD8});
// The result is 13 bytes long. In the flags the top bit announces a global colour table and the
// low three bits give its size: 0x81 means 2^(1+1) = 4 entries of three bytes, which must follow
// the header.
std::string gifHeader(std::uint64_t width, std::uint64_t height, int flags = 0) {
  return "GIF89a" + le(width, 2) + le(height, 2) + bytes({flags, 0, 0});
}
std::string gifFrame(std::uint64_t left, std::uint64_t top, std::uint64_t width, std::uint64_t height) {
  return bytes({0x2C}) + le(left, 2) + le(top, 2) + le(width, 2) + le(height, 2) + bytes({0});
}
// The outer size covers WEBP, the chunk name, the chunk size and the payload, hence the 12 added
// to the payload's length.
std::string webp(std::string_view chunk, const std::string& payload) {
  return "RIFF" + le(payload.size() + 12, 4) + "WEBP" + std::string(chunk) + le(payload.size(), 4) + payload;
}

TEST(ReadImageSize, HeadersOfEveryKind) {
  // An empty size means that the header gives none: it is cut short, malformed or of another kind
  // than the one asked for.
  struct Case {
    const char* label;
    ImageKind kind;
    std::string bytes;
    std::optional<ImageSize> size;
  };
  const std::string app0 = segment(0xE0, "JFIF" + bytes({0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
  // A payload of 3006 bytes makes the reader skip far ahead. Cut to 100 bytes, the segment still
  // declares its full length, so a frame placed behind it must not be found.
  const std::string exif = segment(0xE1, "Exif" + bytes({0, 0}) + std::string(3000, 'e'));
  const std::string tables = segment(0xDB, std::string(65, 'q')) + segment(0xC4, std::string(30, 'h'));
  // Worked sizes: the GIF frame at 100, 200 with sides of 65535 reaches 65635 by 65735. Lossy WebP
  // keeps a side in the low 14 bits, so 0xC000 | 9 reads as 9. Lossless packs each side less one
  // into 14 bits, here 2999 and 4999. Extended stores each side less one in three bytes, so
  // 0xFFFFFF means 2^24.
  const Case cases[] = {
      {"png", ImageKind::Png, pngHeader(1280, 7200), ImageSize{1280, 7200}},
      {"png declaring 23000 a side", ImageKind::Png, pngHeader(23000, 23000), ImageSize{23000, 23000}},
      {"png declaring the most", ImageKind::Png, pngHeader(0xFFFFFFFF, 0xFFFFFFFF), ImageSize{0xFFFFFFFF, 0xFFFFFFFF}},
      {"png cut in its height", ImageKind::Png, pngHeader(1280, 7200).substr(0, 23), std::nullopt},
      {"png signature only", ImageKind::Png, kPngSignature, std::nullopt},
      {"png whose first chunk is no IHDR", ImageKind::Png, pngHeader(1, 1, "IDAT"), std::nullopt},
      {"jpeg frame at once", ImageKind::Jpeg, kSoi + startOfFrame(0xC0, 1920, 1080), ImageSize{1920, 1080}},
      // The Huffman table's C4 is no frame; the progressive frame C2 is.
      {"jpeg with segments before its frame", ImageKind::Jpeg,
       kSoi + app0 + exif + tables + startOfFrame(0xC2, 4000, 3000) + segment(0xDA, "scan"), ImageSize{4000, 3000}},
      {"jpeg declaring the most", ImageKind::Jpeg, kSoi + startOfFrame(0xC1, 65535, 65535), ImageSize{65535, 65535}},
      {"jpeg with fill bytes, a restart marker and stray bytes", ImageKind::Jpeg,
       kSoi + bytes({0xFF, 0xFF, 0xFF}) + app0.substr(1) + bytes({0xFF, 0xD0}) + "junk" +
           startOfFrame(0xC0, 30000, 20000),
       ImageSize{30000, 20000}},
      {"jpeg scan before any frame", ImageKind::Jpeg, kSoi + app0 + segment(0xDA, "scan") + startOfFrame(0xC0, 9, 9),
       std::nullopt},
      {"jpeg ends before its frame", ImageKind::Jpeg, kSoi + app0 + bytes({0xFF, 0xD9}), std::nullopt},
      {"jpeg segment longer than the bytes", ImageKind::Jpeg, kSoi + exif.substr(0, 100) + startOfFrame(0xC0, 9, 9),
       std::nullopt},
      {"jpeg cut in its frame", ImageKind::Jpeg, kSoi + startOfFrame(0xC0, 1920, 1080).substr(0, 8), std::nullopt},
      {"jpeg segment length below two", ImageKind::Jpeg, kSoi + bytes({0xFF, 0xE0, 0, 1}) + startOfFrame(0xC0, 9, 9),
       std::nullopt},
      {"jpeg start of image only", ImageKind::Jpeg, kSoi + bytes({0xFF}), std::nullopt},
      {"gif screen", ImageKind::Gif, gifHeader(640, 480) + gifFrame(0, 0, 640, 480), ImageSize{640, 480}},
      {"gif87a screen and trailer", ImageKind::Gif, "GIF87a" + gifHeader(2, 3).substr(6) + ";", ImageSize{2, 3}},
      // A first frame beyond its screen grows it, past a global colour table
      // of 4 entries and a comment extension of two sub-blocks.
      {"gif first frame beyond its screen", ImageKind::Gif,
       gifHeader(1, 1, 0x81) + std::string(12, 'c') + bytes({0x21, 0xFE, 3}) + "abc" + bytes({2}) + "de" +
           bytes({0}) + gifFrame(100, 200, 65535, 65535),
       ImageSize{65635, 65735}},
      {"gif cut before its frame", ImageKind::Gif, gifHeader(7, 8) + bytes({0x21, 0xFE, 9}) + "abc", ImageSize{7, 8}},
      {"gif cut in its screen", ImageKind::Gif, gifHeader(7, 8).substr(0, 12), std::nullopt},
      {"webp lossy", ImageKind::WebP, webp("VP8 ", bytes({0, 0, 0, 0x9D, 0x01, 0x2A}) + le(16383, 2) + le(0xC000 | 9, 2)),
       ImageSize{16383, 9}},
      {"webp lossy without its start code", ImageKind::WebP, webp("VP8 ", bytes({0, 0, 0, 0x9D, 0x01, 0x2B, 1, 0, 1, 0})),
       std::nullopt},
      {"webp lossless", ImageKind::WebP, webp("VP8L", bytes({0x2F}) + le((3000 - 1) | (5000 - 1) << 14, 4)),
       ImageSize{3000, 5000}},
      {"webp lossless without its signature", ImageKind::WebP, webp("VP8L", bytes({0x2E, 0, 0, 0, 0})), std::nullopt},
      {"webp extended declaring the most", ImageKind::WebP,
       webp("VP8X", bytes({0x10, 0, 0, 0}) + le(0xFFFFFF, 3) + le(0xFFFFFF, 3)), ImageSize{1u << 24, 1u << 24}},
      {"webp extended cut", ImageKind::WebP, webp("VP8X", bytes({0x10, 0, 0, 0}) + le(5, 3)), std::nullopt},
      {"webp of another first chunk", ImageKind::WebP, webp("ALPH", std::string(10, 0)), std::nullopt},
      // The kind asked for must be the kind of the bytes.
      {"png bytes read as a gif", ImageKind::Gif, pngHeader(1, 1), std::nullopt},
      {"no image", ImageKind::None, pngHeader(1, 1), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A GIF cut after its screen still has the screen's size, while a PNG or JPEG cut inside its
    // size fields has none.
    EXPECT_EQ(readImageSize(c.kind, c.bytes), c.size);
  }
}

TEST(ReadImageSize, PixelBounds) {
  // The rows below are worked out from these two bounds, so changing either must stop the build
  // until the rows are changed too.
  static_assert(kMaxFigurePixels == 40'000'000 && kMaxFigureSide == 16'384);
  // Both bounds are inclusive. 16384 x 2441 is 39,993,344 pixels and passes, while one more row
  // gives 40,009,728. 6325 x 6324 is 39,999,300 and 6325 x 6325 is 40,005,625. The last row would
  // wrap round to 1 if multiplied in 32 bits.
  const std::pair<ImageSize, bool> cases[] = {
      {{0, 0}, false},        {{16384, 2441}, false}, {{2441, 16384}, false}, {{16384, 2442}, true},
      {{16385, 1}, true},     {{1, 16385}, true},     {{6325, 6324}, false},  {{6325, 6325}, true},
      {{0xFFFFFFFF, 0xFFFFFFFF}, true},
  };
  for (const auto& [size, over] : cases) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    EXPECT_EQ(overPixelBounds(size), over);
  }
}

TEST(FigureCollector, KeepsAnImageWithinItsBoundsAndGivesBackTheRest) {
  // These are 18 bytes: the signature and ten that form no IHDR chunk. The image therefore
  // declares no size, and only the byte bounds apply to it.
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
  // A kept image leaves 100 - 18 = 82 in the budget. In the later-chunk row the first 12 bytes fit
  // into 14 but the next 6 do not, and the 12 already taken must come back.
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
      // A few bytes that declare 23000 pixels a side: not kept, and what
      // they took goes back.
      {"too many pixels", {pngHeader(23000, 23000), "pixel data"}, true, 100, true, FigureWithheld::TooManyPixels, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FigureBudget budget(c.budget);
    std::shared_ptr<const ArtifactFigure> figure;
    std::string all;
    {
      // The inner scope ends the collector before the budget is looked at, so whatever it returns
      // on its way out is counted. The figure is declared outside and outlives it.
      FigureCollector collector(budget);
      for (const std::string& chunk : c.chunks) {
        collector.add(chunk);
        // Collects the chunks in order, as the bytes a kept figure must have and for the size
        // given to finish.
        all += chunk;
      }
      figure = collector.finish(c.passed, "shot.png", static_cast<std::int64_t>(all.size()), "digest");
    }
    ASSERT_EQ(figure != nullptr, c.figure);
    if (figure) {
      // A withheld figure keeps its kind and name, so a report can still mention the image; only
      // its bytes are empty.
      EXPECT_EQ(figure->Withheld, c.withheld);
      EXPECT_EQ(figure->Kind, ImageKind::Png);
      EXPECT_EQ(figure->Bytes, c.withheld == FigureWithheld::None ? all : std::string());
      EXPECT_EQ(figure->Name, "shot.png");
    }
    // What is left: nothing more can be taken, all of it can.
    EXPECT_FALSE(budget.take(c.budgetAfter + 1));
    // This succeeds only if the refused take above changed nothing. Together the two pin the exact
    // remainder: with 82 left, 83 is refused and 82 is granted.
    EXPECT_TRUE(budget.take(c.budgetAfter));
  }
}

// The size a kept image's header declares goes with its figure, shown or
// not; a header that cannot be read leaves the image shown.
TEST(FigureCollector, RecordsTheDeclaredSize) {
  struct Case {
    const char* label;
    std::string bytes;
    std::optional<ImageSize> declared;
    FigureWithheld withheld;
  };
  // 1280 x 7200 is 9,216,000 pixels, within the bounds; 23000 a side breaks both the side and the
  // pixel bound. The last row holds the same numbers in a chunk that is not IHDR, so there is no
  // declared size to hold against the bounds.
  const Case cases[] = {
      {"within the bounds", pngHeader(1280, 7200), ImageSize{1280, 7200}, FigureWithheld::None},
      {"over the bounds", pngHeader(23000, 23000), ImageSize{23000, 23000}, FigureWithheld::TooManyPixels},
      {"unreadable header", pngHeader(23000, 23000, "IDAT"), std::nullopt, FigureWithheld::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each header is 29 bytes, so a budget of 1000 is never the reason for withholding one.
    FigureBudget budget(1000);
    FigureCollector collector(budget);
    collector.add(c.bytes);
    auto figure = collector.finish(true, "shot.png", static_cast<std::int64_t>(c.bytes.size()), "digest");
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->Declared, c.declared);
    EXPECT_EQ(figure->Withheld, c.withheld);
  }
}

}  // namespace
}  // namespace morra::verify
