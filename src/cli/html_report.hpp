#pragma once
// The HTML form of the reports of verify, verify-dossier and timeline: one
// self-contained, inert document each, made from the same result records as
// the text reports and returned whole.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/manifest.hpp"
#include "dossier/dossier.hpp"
#include "ots/ots.hpp"
#include "timeline/timeline.hpp"
#include "timestamp/rfc3161.hpp"
#include "util/html.hpp"

namespace morra::cli {

// The footer of a report made by "morra-verify COMMAND ARGS...": the command
// line with arguments quoted for a POSIX shell where needed, the version,
// and the time of verification: now, or the Unix time in the environment
// variable SOURCE_DATE_EPOCH when that holds a non-negative decimal number
// (for reproducible documents).
util::HtmlFooter makeHtmlFooter(std::string_view command, std::span<const std::string> args);

// The verify report in English.
std::string formatVerifyHtml(const verify::BundleResult& bundle, const std::optional<verify::TSRResult>& tsr,
                             const std::optional<verify::OTSResult>& ots, const std::vector<std::string>& uncovered,
                             const util::HtmlFooter& footer);

// The dossier report in Dutch.
std::string formatDossierHtml(const dossierContents& contents, const dossierVerdict& verdict,
                              const util::HtmlFooter& footer);

// The timeline report in Dutch, for entries already in timeline order, over
// the same walk as the text report (texts read again per compared pair).
std::string formatTimelineHtml(std::vector<tlEntry>& entries, bool mixedSources, const CaptureText& texts,
                               const util::HtmlFooter& footer);

}  // namespace morra::cli
