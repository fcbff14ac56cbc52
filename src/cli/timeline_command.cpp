// The timeline command: its flags, the captures in timeline order, and the
// report in the form asked for.
#include <algorithm>
#include <string>

#include "cli/commands.hpp"
#include "cli/evidence_flags.hpp"
#include "cli/flags.hpp"
#include "cli/progress.hpp"
#include "timeline/timeline_report.hpp"
#include "util/progress.hpp"
#include "util/unicode_text.hpp"

namespace morra::cli {
namespace {

constexpr const char* kTimelineUsageLine =
    "usage: morra-verify timeline [--json] [--html] [--allow-mixed-source] [--require-pinned-tsa] [--ots-require-bitcoin] "
    "[--tsa-root <root.pem>] [--trusted-lists <dir>] [--lotl-signer <cert>] [--require-qualified] [--btc-headers <file>] [--btc-block <h:root>] <pkg1.zip> <pkg2.zip> ...\n";

}  // namespace

int cmdTimeline(std::span<const std::string> args, Io io) {
  verify::TimelineOptions options;
  EvidenceFlags evidenceFlags;
  ReportFormFlags formFlags;
  FlagSet flags;
  flags.addSwitch("allow-mixed-source", &options.allowMixedSource,
                  "sta captures van verschillende bron-URLs toe (luide waarschuwing)");
  addReportFormFlags(flags, formFlags, ListingLanguage::Dutch);
  addEvidenceFlags(flags, evidenceFlags, EvidenceCommand::Timeline);
  const std::string usageText = kTimelineUsageLine + flags.listing();

  auto parsed = flags.parse(args);
  if (auto exitCode = exitOnFlagOutcome(parsed, usageText, io)) return *exitCode;
  const std::optional<ReportForm> form = chosenReportForm(formFlags, usageText, io);
  if (!form) return kExitError;
  if (parsed.positional.size() < 2) {
    io.err << "timeline: geef minstens 2 bewijspakketten van dezelfde monitor\n";
    return kExitError;
  }
  if (auto misuse = evidenceFlagsMisuse(evidenceFlags)) {
    io.err << *misuse << "\n" << usageText;
    return kExitError;
  }

  // The HTML report shows each verified capture's first captured image.
  verify::FigureBudget figureBudget;
  const auto chain = chainFor(evidenceFlags, true);
  verify::EvidenceOptions evidenceOptions = evidenceOptionsFor(evidenceFlags, chain);
  // Read once, before the first capture.
  if (auto loaded = loadTrustedLists(evidenceFlags, evidenceOptions); !loaded) {
    io.err << "error: " << loaded.error().message << "\n";
    return kExitError;
  }
  if (*form == ReportForm::Html) evidenceOptions.figures = {.budget = &figureBudget, .perBundle = 1};
  options.keepResults = *form == ReportForm::Json;
  ProgressLine progress(io, *form != ReportForm::Json);
  auto timeline = verify::checkTimeline(parsed.positional, evidenceOptions, options);
  eraseProgress();
  if (!timeline) {
    if (timeline.error().kind != ErrorKind::Usage) io.err << "error: ";
    io.err << timeline.error().message << "\n";
    return kExitError;
  }
  std::vector<verify::tlEntry>& entries = timeline->entries;
  const bool mixedSources = timeline->mixedSources;

  // Every check that can end the run has run: from here each capture's part
  // of the report is written as its text is compared, and the texts are read
  // again one pair at a time (a capture that reads otherwise is a row of the
  // report, not an error).
  const verify::CaptureText texts = [&evidenceOptions](const verify::tlEntry& entry) {
    return verify::readCaptureText(entry, evidenceOptions);
  };
  const std::optional<verify::ChainCheck> findings = chain->findings();
  switch (*form) {
    case ReportForm::Json: verify::writeTimelineJson(entries, mixedSources, texts, io.out, findings); break;
    case ReportForm::Html:
      verify::writeTimelineHtml(entries, mixedSources, texts, makeHtmlFooter("timeline", args), io.out, findings);
      break;
    case ReportForm::Text: verify::writeTimelineReport(entries, mixedSources, texts, io.out, findings); break;
  }
  const bool allPass = std::all_of(entries.begin(), entries.end(), [](const verify::tlEntry& e) { return e.pass; });
  io.out.flush();
  return allPass ? kExitPass : kExitFail;
}

}  // namespace morra::cli
