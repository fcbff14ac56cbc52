// The verify-dossier command: its flags, and the dossier's report in the
// form asked for.
#include <string>

#include "cli/commands.hpp"
#include "cli/evidence_flags.hpp"
#include "cli/flags.hpp"
#include "cli/progress.hpp"
#include "dossier/report.hpp"

namespace morra::cli {
namespace {

constexpr const char* kDossierUsage =
    "usage: morra-verify verify-dossier [--json] [--html] [--require-pinned-tsa] [--ots-require-bitcoin] "
    "[--tsa-root <root.pem>] [--trusted-lists <dir>] [--lotl-signer <cert>] [--require-qualified] [--btc-headers <file>] [--btc-block <h:root>] <bewijsdossier.zip>\n";

}  // namespace

int cmdVerifyDossier(std::span<const std::string> args, Io io) {
  EvidenceFlags evidenceFlags;
  ReportFormFlags formFlags;
  FlagSet flags;
  addReportFormFlags(flags, formFlags, ListingLanguage::Dutch);
  addEvidenceFlags(flags, evidenceFlags, EvidenceCommand::VerifyDossier);

  const std::string usageText = kDossierUsage + flags.listing();

  auto parsed = flags.parse(args);
  if (auto exitCode = exitOnFlagOutcome(parsed, usageText, io)) return *exitCode;
  const std::optional<ReportForm> form = chosenReportForm(formFlags, usageText, io);
  if (!form) return kExitError;
  if (parsed.positional.size() != 1) {
    io.err << usageText;
    return kExitError;
  }
  if (auto misuse = evidenceFlagsMisuse(evidenceFlags)) {
    io.err << *misuse << "\n" << usageText;
    return kExitError;
  }
  verify::DossierOptions options;
  const auto chain = chainFor(evidenceFlags, true);
  options.evidence = evidenceOptionsFor(evidenceFlags, chain);
  // Read once, before the dossier's first exhibit.
  if (auto loaded = loadTrustedLists(evidenceFlags, options.evidence); !loaded) {
    io.err << "error: " << loaded.error().message << "\n";
    return kExitError;
  }

  // The dossier is read by random access, never whole: stored exhibits are
  // checked where they lie, and only the index and the other exhibits are
  // held, each within the read limits.
  auto contents = verify::readDossierFile(parsed.positional[0]);
  if (!contents) {
    io.err << "error: " << contents.error().message << "\n";
    return kExitError;
  }
  options.keepResults = *form == ReportForm::Json;
  // The HTML report shows each exhibit's first captured image.
  verify::FigureBudget figureBudget;
  if (*form == ReportForm::Html) options.evidence.figures = {.budget = &figureBudget, .perBundle = 1};
  ProgressLine progress(io, *form != ReportForm::Json);
  auto verdict = verify::verifyDossier(*contents, options);
  eraseProgress();
  if (!verdict) {
    io.err << "error: " << verdict.error().message << "\n";
    return kExitError;
  }
  verdict->chain = chain->findings();
  switch (*form) {
    case ReportForm::Json: io.out << verify::formatDossierJson(*contents, *verdict); break;
    case ReportForm::Html:
      io.out << verify::formatDossierHtml(*contents, *verdict, makeHtmlFooter("verify-dossier", args));
      break;
    case ReportForm::Text: io.out << verify::formatDossierReport(*contents, *verdict); break;
  }
  io.out.flush();
  return verdict->failed() ? kExitFail : kExitPass;
}

}  // namespace morra::cli
