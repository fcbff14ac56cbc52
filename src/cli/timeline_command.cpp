// The timeline command: its flags, the captures in timeline order, and the
// report in the form asked for.
#include <algorithm>
#include <string>

#include "cli/commands.hpp"
#include "cli/evidence_flags.hpp"
#include "cli/flags.hpp"
#include "cli/progress.hpp"
#include "timeline/timeline.hpp"
#include "util/progress.hpp"
#include "util/unicode_text.hpp"

namespace morra::cli {
namespace {

constexpr const char* kTimelineUsageLine =
    "usage: morra-verify timeline [--json] [--html] [--allow-mixed-source] [--require-pinned-tsa] [--ots-require-bitcoin] "
    "[--tsa-root <root.pem>] [--btc-headers <file>] [--btc-block <h:root>] <pkg1.zip> <pkg2.zip> ...\n";

}  // namespace

int cmdTimeline(std::span<const std::string> args, Io io) {
  verify::TimelineOptions options;
  EvidenceFlags evidenceFlags;
  bool json = false;
  bool html = false;
  FlagSet flags;
  flags.addSwitch("allow-mixed-source", &options.allowMixedSource,
                  "sta captures van verschillende bron-URLs toe (luide waarschuwing)");
  addDutchEvidenceFlags(flags, evidenceFlags, json, html,
                        {.chain = "de TSA-keten", .proofIn = "elke .ots", .tokenIn = "elke capture"});
  const std::string usageText = kTimelineUsageLine + flags.listing();

  auto parsed = flags.parse(args);
  if (auto exitCode = exitOnFlagOutcome(parsed, usageText, io)) return *exitCode;
  if (json && html) {
    io.err << "flags -json and -html exclude each other\n" << usageText;
    return kExitError;
  }
  if (parsed.positional.size() < 2) {
    io.err << "timeline: geef minstens 2 bewijspakketten van dezelfde monitor\n";
    return kExitError;
  }

  const auto chain = chainFor(evidenceFlags, true);
  const verify::EvidenceOptions evidenceOptions = evidenceOptionsFor(evidenceFlags, chain);
  options.keepResults = json;
  ProgressLine progress(io, !json);
  auto timeline = verify::checkTimeline(parsed.positional, evidenceOptions, options);
  eraseProgress();
  if (!timeline) {
    if (timeline.error().kind != ErrorKind::Usage) io.err << "error: ";
    io.err << timeline.error().message << "\n";
    return kExitError;
  }
  std::vector<verify::tlEntry>& entries = timeline->entries;
  const bool mixedSources = timeline->mixedSources;

  const verify::CaptureText texts = [&evidenceOptions](const verify::tlEntry& entry) {
    return verify::readCaptureText(entry, evidenceOptions);
  };
  const std::optional<verify::ChainCheck> findings = chain->findings();
  const std::string report =
      json   ? verify::formatTimelineJson(entries, mixedSources, texts, findings)
      : html ? verify::formatTimelineHtml(entries, mixedSources, texts, makeHtmlFooter("timeline", args), findings)
             : verify::formatTimelineReport(entries, mixedSources, texts, findings);
  const bool allPass = std::all_of(entries.begin(), entries.end(), [](const verify::tlEntry& e) { return e.pass; });
  io.out << report;
  io.out.flush();
  return allPass ? kExitPass : kExitFail;
}

}  // namespace morra::cli
