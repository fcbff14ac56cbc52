// The captured images in the HTML reports of verify, verify-dossier and
// timeline: an image artifact every listing of which passed its digest check
// is a figure (a data: image captioned with its name, size, digest and that
// the manifest confirmed it), in a dossier or timeline only of an exhibit or
// capture that is verified; one above the bound for one image, one that
// declares more pixels than the pixel bounds, or one beyond the report's
// bound, is listed with its reason instead; an artifact that failed a check,
// and bytes without an image signature, are never shown as an image.
#include <gtest/gtest.h>

#include <set>

#include "bundle/figure.hpp"
#include "support/bundle_builder.hpp"
#include "support/e2e.hpp"
#include "support/ots_builder.hpp"
#include "support/zip_writer.hpp"
#include "util/base64.hpp"

namespace morra::testing {
namespace {

using verify::kMaxFigureBytes;
using verify::kMaxReportFigureBytes;

const std::string kUrl = "https://example.org/page";

// Bytes of the given size that begin with head.
std::string image(std::string_view head, std::size_t size) {
  std::string bytes(head);
  bytes.resize(size, 'x');
  return bytes;
}
const std::string kPng = image("\x89PNG\r\n\x1a\n", 40);
const std::string kJpeg = image("\xff\xd8\xff\xe0", 30);
const std::string kGif = image(std::string_view("GIF89a\x01\x00\x01\x00", 10), 20);  // 1 × 1 pixels
const std::string kWebp = image(std::string_view("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), 24);
const std::string kSeven = image("\x89PNG\r\n\x1a\n", 7u << 20);  // five of them exceed the report's bound

// A PNG whose header declares width × height pixels: the signature and the
// IHDR chunk, then filler where the pixel data would be.
std::string pngOf(std::uint32_t width, std::uint32_t height) {
  std::string bytes = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t side : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(side >> shift & 0xFF);
  }
  bytes += std::string("\x08\x06\0\0\0", 5);  // 8 bits per channel, RGBA; the chunk's CRC is never read
  bytes.resize(200, 'x');
  return bytes;
}
const std::string kBomb = pngOf(23000, 23000);

// A bundle whose manifest lists `listed` with their digests and holds `held`,
// deflated (so that large images of filler stay small on disk).
std::string bundleOf(const Files& listed, const Files& held, const std::string& capturedAt = "2026-11-01T10:00:00Z") {
  std::vector<ZipEntry> entries{{.name = "manifest.json", .data = manifestFor(listed, kUrl, capturedAt)}};
  for (const auto& [name, data] : held) entries.push_back({.name = name, .data = data, .deflate = true});
  return buildZip(entries);
}
std::string bundleOf(const Files& files, const std::string& capturedAt = "2026-11-01T10:00:00Z") {
  return bundleOf(files, files, capturedAt);
}

// A package whose proof's bitcoin attestation at height commits to the
// bundle's digest, and the flag that confirms it.
struct Package {
  std::string bytes;
  std::string confirm;
};
Package packageOf(const std::string& bundle, std::uint64_t height) {
  return {buildZip(Files{{"bundle.zip", bundle}, {"bundle.zip.ots", ots::proofFor(bundle, ots::bitcoin(height))}}),
          "--btc-block=" + std::to_string(height) + ":" + sha256HexOf(bundle)};
}

std::string facts(const std::string& name, const std::string& bytes) {
  return "<code>" + name + "</code> · " + std::to_string(bytes.size()) + " bytes · SHA-256 <code class=\"digest\">" +
         sha256HexOf(bytes) + "</code>";
}

// The figure of an image as a report shows it.
std::string figure(const std::string& name, const std::string& bytes, const std::string& mediaType, bool dutch) {
  return "<figure class=\"capture-image\">\n<img src=\"data:" + mediaType + ";base64," + util::base64(bytes) +
         "\" alt=\"" + (dutch ? "vastgelegde afbeelding " : "captured image ") + name + "\">\n<figcaption>" +
         facts(name, bytes) + " — " + (dutch ? "geverifieerd tegen het manifest" : "verified against the manifest") +
         "</figcaption>\n</figure>\n";
}
std::string png(const std::string& name, const std::string& bytes, bool dutch) {
  return figure(name, bytes, "image/png", dutch);
}

// The line of an image that is not shown.
std::string tooLarge(const std::string& name, const std::string& bytes, bool dutch) {
  return "<p class=\"warn figure-withheld\">⚠ " + std::string(dutch ? "afbeelding niet getoond: " : "image not shown: ") +
         facts(name, bytes) + " — " +
         (dutch ? "groter dan de grens van 8388608 bytes voor één afbeelding"
                : "larger than the bound of 8388608 bytes for one image") +
         "</p>\n";
}
std::string reportFull(const std::string& name, const std::string& bytes, bool dutch) {
  return "<p class=\"warn figure-withheld\">⚠ " + std::string(dutch ? "afbeelding niet getoond: " : "image not shown: ") +
         facts(name, bytes) + " — " +
         (dutch ? "de afbeeldingen van dit rapport zouden samen de grens van 33554432 bytes overschrijden"
                : "the images of this report would together exceed the bound of 33554432 bytes") +
         "</p>\n";
}

// The line of an image that declares more pixels than the bounds allow.
std::string tooManyPixels(const std::string& name, const std::string& bytes, const std::string& declared,
                          bool dutch) {
  return "<p class=\"warn figure-withheld\">⚠ " + std::string(dutch ? "afbeelding niet getoond: " : "image not shown: ") +
         facts(name, bytes) + " — " +
         (dutch ? "opgegeven " + declared +
                      " pixels, groter dan de grens van 40000000 pixels in totaal of 16384 pixels per zijde voor één "
                      "afbeelding"
                : "declared " + declared +
                      " pixels, larger than the bound of 40000000 pixels in all or 16384 pixels a side for one image") +
         "</p>\n";
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
  return n;
}

struct FigureCase {
  const char* label;
  std::vector<std::string> args;   // after the command and --html
  std::vector<std::string> shown;  // the figures and withheld lines, in report order
  std::size_t figures;             // <figure> elements in the report
  std::size_t withheld;            // lines of images not shown
};

void expectFigures(const std::string& command, const std::vector<FigureCase>& cases) {
  for (const FigureCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = {command, "--html"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = runMorra(args);
    ASSERT_TRUE(r.out.starts_with("<!DOCTYPE html>")) << r.err;
    std::size_t from = 0;
    for (const std::string& piece : c.shown) {
      const std::size_t at = r.out.find(piece, from);
      ASSERT_NE(at, std::string::npos) << piece.substr(0, 400);
      from = at + piece.size();
    }
    EXPECT_EQ(count(r.out, "<figure"), c.figures);
    EXPECT_EQ(count(r.out, "figure-withheld"), c.withheld);
    // The text report of the same run shows no image at all, and ends the
    // same way.
    args.erase(args.begin() + 1);
    const RunResult text = runMorra(args);
    EXPECT_EQ(text.out.find("data:image"), std::string::npos);
    EXPECT_EQ(r.exitCode, text.exitCode);
    EXPECT_EQ(r.err, text.err);
  }
}

TEST(HtmlFigures, Verify) {
  ScratchDir dir;
  const std::string exact = image("\x89PNG\r\n\x1a\n", kMaxFigureBytes);
  const std::string over = image("\x89PNG\r\n\x1a\n", kMaxFigureBytes + 1);
  const std::string other = image("\x89PNG\r\n\x1a\n", 41);
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>";
  const Files everyKind = {{"page.html", "<p>x</p>"}, {"a.png", kPng}, {"b.jpg", kJpeg}, {"c.gif", kGif},
                           {"d.webp", kWebp}, {"e.svg", svg}, {"f.png", "no image at all"}};
  const Files five = {{"1.png", kSeven}, {"2.png", kSeven + "2"}, {"3.png", kSeven + "3"}, {"4.png", kSeven + "4"},
                      {"5.png", kSeven + "5"}, {"6.png", kPng}};
  const std::vector<FigureCase> cases = {
      // The kind comes from the bytes: an SVG and a .png of text are no image.
      {"every_kind_shown",
       {dir.write("kinds.zip", bundleOf(everyKind))},
       {png("a.png", kPng, false), figure("b.jpg", kJpeg, "image/jpeg", false),
        figure("c.gif", kGif, "image/gif", false), figure("d.webp", kWebp, "image/webp", false)},
       4, 0},
      {"one_byte_over_the_bound_listed",
       {dir.write("large.zip", bundleOf({{"exact.png", exact}, {"over.png", over}}))},
       {png("exact.png", exact, false), tooLarge("over.png", over, false)}, 1, 1},
      // The manifest lists other bytes for a.png: it fails and is not shown,
      // while the bundle's other image still is.
      {"failed_artifact_not_shown",
       {dir.write("failed.zip", bundleOf({{"a.png", other}, {"b.png", kPng}}, {{"a.png", kPng}, {"b.png", kPng}}))},
       {png("b.png", kPng, false)}, 1, 0},
      // Four of 7 MiB fit within 32 MiB; the fifth does not, a small one after
      // it still does.
      {"beyond_the_report_bound_listed",
       {dir.write("five.zip", bundleOf(five))},
       {png("1.png", kSeven, false), png("4.png", kSeven + "4", false), reportFull("5.png", kSeven + "5", false),
        png("6.png", kPng, false)},
       5, 1},
      // Listed twice, once with other bytes: one listing failed, so the image
      // is not shown, whichever listing comes first; b.png still is.
      {"listed_twice_the_second_wrong_not_shown",
       {dir.write("twice.zip", bundleOf({{"shot.png", kPng}, {"shot.png", other}, {"b.png", kPng}},
                                        {{"shot.png", kPng}, {"b.png", kPng}}))},
       {png("b.png", kPng, false)}, 1, 0},
      {"listed_twice_the_first_wrong_not_shown",
       {dir.write("twice-first.zip", bundleOf({{"shot.png", other}, {"shot.png", kPng}}, {{"shot.png", kPng}}))},
       {}, 0, 0},
      // Listed twice alike, both listings pass: one figure.
      {"listed_twice_alike_shown_once",
       {dir.write("twice-alike.zip", bundleOf({{"shot.png", kPng}, {"shot.png", kPng}}, {{"shot.png", kPng}}))},
       {png("shot.png", kPng, false)}, 1, 0},
      // Sizes up to the pixel bounds are shown, one pixel more in all or on
      // a side is not; a header that cannot be read (kPng has no IHDR) is no
      // reason to hide an image.
      {"pixel_bounds",
       {dir.write("pixels.zip", bundleOf({{"bomb.png", kBomb},
                                          {"most.png", pngOf(16384, 2441)},
                                          {"side.png", pngOf(16384, 1)},
                                          {"wide.png", pngOf(16385, 1)},
                                          {"all.png", pngOf(8000, 5001)},
                                          {"odd.png", kPng}}))},
       {tooManyPixels("bomb.png", kBomb, "23000 × 23000", false), png("most.png", pngOf(16384, 2441), false),
        png("side.png", pngOf(16384, 1), false), tooManyPixels("wide.png", pngOf(16385, 1), "16385 × 1", false),
        tooManyPixels("all.png", pngOf(8000, 5001), "8000 × 5001", false), png("odd.png", kPng, false)},
       3, 3},
  };
  expectFigures("verify", cases);
  static_assert(16384 * 2441 <= verify::kMaxFigurePixels && 8000 * 5001 > verify::kMaxFigurePixels);
  static_assert(4 * (7u << 20) + 4 <= kMaxReportFigureBytes && 5 * (7u << 20) > kMaxReportFigureBytes);
}

TEST(HtmlFigures, Dossier) {
  ScratchDir dir;
  const std::string over = image("\x89PNG\r\n\x1a\n", kMaxFigureBytes + 1);
  const std::string other = image("\x89PNG\r\n\x1a\n", 41);
  // A dossier of the packages, each named in the index with its bundle; the
  // proofs of those numbered in unconfirmed are confirmed by nothing, so
  // those exhibits prove no time and are not verified.
  auto dossier = [&](const std::string& name, const std::vector<std::string>& bundles,
                     const std::set<std::size_t>& unconfirmed = {}) {
    std::vector<std::pair<std::string, std::string>> members;
    std::string index = "{\"dossier\":{\"Title\":\"t\"},\"exhibits\":[";
    for (std::size_t i = 0; i < bundles.size(); ++i) {
      const std::string package = "exhibit-" + std::to_string(i + 1) + "-x.zip";
      index += std::string(i > 0 ? "," : "") + "{\"Number\":" + std::to_string(i + 1) + ",\"Ref\":\"R" +
               std::to_string(i + 1) + "\",\"Source\":\"" + kUrl +
               "\",\"CapturedAt\":\"2026-11-01T10:00:00Z\",\"BundleSha256\":\"" + sha256HexOf(bundles[i]) +
               "\",\"Package\":\"" + package + "\"}";
      members.emplace_back(package, packageOf(bundles[i], 800000 + i).bytes);
    }
    members.emplace_back("dossier-index.json", index + "]}");
    std::vector<std::string> args;
    for (std::size_t i = 0; i < bundles.size(); ++i) {
      if (!unconfirmed.contains(i + 1)) args.push_back(packageOf(bundles[i], 800000 + i).confirm);
    }
    args.push_back(dir.write(name, buildZip(members)));
    return args;
  };
  const std::vector<FigureCase> cases = {
      // One figure per exhibit: its first image artifact.
      {"first_image_of_each_exhibit",
       dossier("two.zip", {bundleOf({{"a.png", kPng}, {"b.gif", kGif}}), bundleOf({{"c.jpg", kJpeg}})}),
       {png("a.png", kPng, true), figure("c.jpg", kJpeg, "image/jpeg", true)}, 2, 0},
      // The first image is too large: it is listed, and no later one stands in.
      {"first_image_too_large",
       dossier("large.zip", {bundleOf({{"over.png", over}, {"b.png", kPng}})}),
       {tooLarge("over.png", over, true)}, 0, 1},
      {"failed_artifact_not_shown",
       dossier("failed.zip", {bundleOf({{"a.png", other}}, {{"a.png", kPng}})}), {}, 0, 0},
      {"beyond_the_report_bound_listed",
       dossier("five.zip", {bundleOf({{"1.png", kSeven}}), bundleOf({{"2.png", kSeven + "2"}}),
                            bundleOf({{"3.png", kSeven + "3"}}), bundleOf({{"4.png", kSeven + "4"}}),
                            bundleOf({{"5.png", kSeven + "5"}})}),
       {png("4.png", kSeven + "4", true), reportFull("5.png", kSeven + "5", true)}, 4, 1},
      // Exhibit 1 is NIET GEVERIFIEERD though its image passed its check: no
      // figure; exhibit 2 keeps its own.
      {"unverified_exhibit_not_shown",
       dossier("unverified.zip", {bundleOf({{"a.png", kPng}}), bundleOf({{"c.jpg", kJpeg}})}, {1}),
       {"<h2>Exhibit 1: <code>exhibit-1-x.zip</code> <span class=\"status fail\">NIET GEVERIFIEERD</span></h2>\n",
        figure("c.jpg", kJpeg, "image/jpeg", true)},
       1, 0},
      {"listed_twice_once_wrong_not_shown",
       dossier("twice.zip", {bundleOf({{"a.png", kPng}, {"a.png", other}}, {{"a.png", kPng}})}), {}, 0, 0},
      // The first image declares too many pixels: it is listed, and no later
      // one stands in.
      {"pixel_bomb_listed",
       dossier("bomb.zip", {bundleOf({{"bomb.png", kBomb}, {"b.png", kPng}})}),
       {tooManyPixels("bomb.png", kBomb, "23000 × 23000", true)}, 0, 1},
  };
  expectFigures("verify-dossier", cases);
}

TEST(HtmlFigures, Timeline) {
  ScratchDir dir;
  const std::string over = image("\x89PNG\r\n\x1a\n", kMaxFigureBytes + 1);
  const std::string other = image("\x89PNG\r\n\x1a\n", 41);
  const std::string t1 = "2026-11-01T10:00:00Z", t2 = "2026-11-02T10:00:00Z", t3 = "2026-11-03T10:00:00Z";
  // The captures as packages in files, and the flags that confirm their
  // proofs; a capture given with confirm false proves no time.
  struct Capture {
    std::string bundle;
    bool confirm = true;
  };
  std::size_t written = 0;
  auto captures = [&](const std::vector<Capture>& list) {
    std::vector<std::string> args, paths;
    for (const Capture& capture : list) {
      const Package package = packageOf(capture.bundle, 800000 + written);
      if (capture.confirm) args.push_back(package.confirm);
      paths.push_back(dir.write("c" + std::to_string(++written) + ".zip", package.bytes));
    }
    args.insert(args.end(), paths.begin(), paths.end());
    return args;
  };
  const std::string first = bundleOf({{"text.txt", "een\n"}, {"shot.png", kPng}}, t1);
  const std::string second = bundleOf({{"text.txt", "twee\n"}, {"shot.gif", kGif}, {"more.png", kPng}}, t2);
  const std::vector<FigureCase> cases = {
      // Each verified capture shows its first image beside its change.
      {"one_per_verified_capture_beside_its_change",
       captures({{first}, {second}}),
       {png("shot.png", kPng, true), "<div class=\"add\"><span class=\"sign\">+</span>twee</div>\n</div>\n" +
                                          figure("shot.gif", kGif, "image/gif", true) + "</section>"},
       2, 0},
      // A capture whose proof nothing confirms is not verified: no figure.
      {"unverified_capture_not_shown", captures({{first}, {second, false}}), {png("shot.png", kPng, true)}, 1, 0},
      {"too_large_listed",
       captures({{first}, {bundleOf({{"text.txt", "drie\n"}, {"over.png", over}}, t3)}}),
       {png("shot.png", kPng, true), tooLarge("over.png", over, true)}, 1, 1},
      // The failed artifact fails its capture's bundle.
      {"failed_artifact_not_shown",
       captures({{first}, {bundleOf({{"text.txt", "drie\n"}, {"a.png", other}},
                                    {{"text.txt", "drie\n"}, {"a.png", kPng}}, t3)}}),
       {png("shot.png", kPng, true)}, 1, 0},
      {"pixel_bomb_listed",
       captures({{first}, {bundleOf({{"text.txt", "drie\n"}, {"bomb.png", kBomb}}, t3)}}),
       {png("shot.png", kPng, true), tooManyPixels("bomb.png", kBomb, "23000 × 23000", true)}, 1, 1},
  };
  expectFigures("timeline", cases);
}

}  // namespace
}  // namespace morra::testing
