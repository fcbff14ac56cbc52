/*
 * Renders one figure as HTML, in Dutch for "nl" and in English for any other language. The name,
 * size and digest are built once and serve both outcomes: a warning paragraph giving the reason
 * for a withheld image, or a figure with the image inlined as base64.
 */
#include "bundle/figure_html.hpp"

#include "util/base64.hpp"
#include "util/html.hpp"

namespace morra::verify {

std::string figureHtml(const ArtifactFigure& figure, std::string_view lang) {
  const bool dutch = lang == "nl";
  const std::string facts = util::htmlCode(figure.Name) + " · " + std::to_string(figure.Size) + " bytes · SHA-256 " +
                            util::htmlDigest(figure.SHA256);
  // A withheld figure has no bytes, so it has to return before the data URL is built.
  if (figure.Withheld != FigureWithheld::None) {
    const bool tooLarge = figure.Withheld == FigureWithheld::TooLarge;
    std::string why;
    if (dutch) {
      // The bounds are printed from the constants the collector enforces, here 8388608 bytes, so
      // text and check agree.
      why = tooLarge ? "groter dan de grens van " + std::to_string(kMaxFigureBytes) + " bytes voor één afbeelding"
                     : "de afbeeldingen van dit rapport zouden samen de grens van " +
                           std::to_string(kMaxReportFigureBytes) + " bytes overschrijden";
    } else {
      why = tooLarge ? "larger than the bound of " + std::to_string(kMaxFigureBytes) + " bytes for one image"
                     : "the images of this report would together exceed the bound of " +
                           std::to_string(kMaxReportFigureBytes) + " bytes";
    }
    return "<p class=\"warn figure-withheld\">⚠ " + std::string(dutch ? "afbeelding niet getoond: " : "image not shown: ") +
           facts + " — " + why + "</p>\n";
  }
  // The kind comes from the bytes' own signature, never from the name.
  return "<figure class=\"capture-image\">\n<img src=\"data:" + std::string(imageMediaType(figure.Kind)) + ";base64," +
         util::base64(figure.Bytes) + "\" alt=\"" +
         (dutch ? "vastgelegde afbeelding " : "captured image ") + util::htmlText(figure.Name) +
         "\">\n<figcaption>" + facts + " — " +
         (dutch ? "geverifieerd tegen het manifest" : "verified against the manifest") + "</figcaption>\n</figure>\n";
}

}  // namespace morra::verify
