#pragma once
// A captured image in an HTML report: the figure that shows it, or the line
// that names it and says why it is not shown. Shared by the verify, dossier
// and timeline reports.
#include <string>
#include <string_view>

#include "bundle/figure.hpp"

namespace morra::verify {

// The figure (a data: image, captioned with the artifact's name, size, full
// SHA-256 and that it was verified against the manifest), or for a withheld
// image a warning paragraph with its name and reason. lang is "en" or "nl".
std::string figureHtml(const ArtifactFigure& figure, std::string_view lang);

}  // namespace morra::verify
