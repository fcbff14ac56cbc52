/*
 * Turns one collected image into an HTML fragment, choosing between two forms by its Withheld
 * value. A kept image is embedded whole as base64 in the page, so the fragment needs no other
 * file; a withheld one becomes a paragraph whose reason is worded from the same constants that
 * define the bounds. Nothing is kept between calls, and both forms carry the same name, size and
 * digest.
 */
#include "bundle/figure_html.hpp"

#include "util/base64.hpp"
#include "util/html.hpp"

namespace morra::verify {

namespace {

// Why a withheld image is not shown, in the report's language.
std::string withheldReason(const ArtifactFigure& figure, bool dutch) {
  switch (figure.Withheld) {
    case FigureWithheld::TooLarge:
      return dutch ? "groter dan de grens van " + std::to_string(kMaxFigureBytes) + " bytes voor één afbeelding"
                   : "larger than the bound of " + std::to_string(kMaxFigureBytes) + " bytes for one image";
    case FigureWithheld::TooManyPixels: {
      // Declared is optional, so a figure without it prints 0 × 0 rather than failing. The text
      // names both bounds because either suffices: 20,000 × 100 is only 2,000,000 pixels, yet its
      // side exceeds 16,384.
      const ImageSize size = figure.Declared.value_or(ImageSize{});
      const std::string declared = std::to_string(size.width) + " × " + std::to_string(size.height) + " pixels";
      return dutch ? "opgegeven " + declared + ", groter dan de grens van " + std::to_string(kMaxFigurePixels) +
                         " pixels in totaal of " + std::to_string(kMaxFigureSide) +
                         " pixels per zijde voor één afbeelding"
                   : "declared " + declared + ", larger than the bound of " + std::to_string(kMaxFigurePixels) +
                         " pixels in all or " + std::to_string(kMaxFigureSide) + " pixels a side for one image";
    }
    // An image within its own bound can still end here: with 30 of the 32 MiB taken, one of 5 MiB
    // no longer fits.
    case FigureWithheld::ReportFull:
      return dutch ? "de afbeeldingen van dit rapport zouden samen de grens van " +
                         std::to_string(kMaxReportFigureBytes) + " bytes overschrijden"
                   : "the images of this report would together exceed the bound of " +
                         std::to_string(kMaxReportFigureBytes) + " bytes";
    case FigureWithheld::None: break;
  }
  return "";
}

}  // namespace

std::string figureHtml(const ArtifactFigure& figure, std::string_view lang) {
  // An exact match: "NL" or "nl-BE" gives English.
  const bool dutch = lang == "nl";
  const std::string facts = util::htmlCode(figure.Name) + " · " + std::to_string(figure.Size) + " bytes · SHA-256 " +
                            util::htmlDigest(figure.SHA256);
  // Tested before the image is built, since a withheld figure has empty Bytes and would give an
  // img without data.
  if (figure.Withheld != FigureWithheld::None) {
    return "<p class=\"warn figure-withheld\">⚠ " + std::string(dutch ? "afbeelding niet getoond: " : "image not shown: ") +
           facts + " — " + withheldReason(figure, dutch) + "</p>\n";
  }
  // The kind comes from the bytes' own signature, never from the name.
  return "<figure class=\"capture-image\">\n<img src=\"data:" + std::string(imageMediaType(figure.Kind)) + ";base64," +
         util::base64(figure.Bytes) + "\" alt=\"" +
         (dutch ? "vastgelegde afbeelding " : "captured image ") + util::htmlText(figure.Name) +
         "\">\n<figcaption>" + facts + " — " +
         (dutch ? "geverifieerd tegen het manifest" : "verified against the manifest") + "</figcaption>\n</figure>\n";
}

}  // namespace morra::verify
