#pragma once
// The verify report as one self-contained, inert HTML document, made from
// the same result records as the text report and returned whole.
#include <optional>
#include <string>
#include <vector>

#include "bundle/manifest.hpp"
#include "ots/ots.hpp"
#include "timestamp/rfc3161.hpp"
#include "util/html.hpp"

namespace morra::verify {

// The verify report in English.
std::string formatVerifyHtml(const BundleResult& bundle, const std::optional<TSRResult>& tsr,
                             const std::optional<OTSResult>& ots, const std::vector<std::string>& uncovered,
                             const util::HtmlFooter& footer);

}  // namespace morra::verify
