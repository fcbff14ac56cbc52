/*
 * Routes the command word to its command and carries out the verify command. The flags are parsed
 * and checked first, then the evidence options are built, the file is verified in a single call,
 * and the results go to emitResults, which writes the chosen form and derives the exit code. Bad
 * usage and unreadable input end with the error code before any report is written, while a failed
 * check still produces a full report.
 */
#include <sstream>

#include "bundle/evidence.hpp"
#include "bundle/package_json.hpp"
#include "bundle/verify_html.hpp"
#include "cli/commands.hpp"
#include "cli/evidence_flags.hpp"
#include "cli/flags.hpp"
#include "cli/progress.hpp"
#include "util/json_writer.hpp"
#include "util/quote.hpp"

namespace morra::cli {
namespace {

constexpr const char* kHelpText =
    "morra-verify — offline verifier for Quillharbor Morra evidence bundles\n"
    "\n"
    "USAGE:\n"
    "  morra-verify verify [--json | --html] [--tsr <file.tsr> [--tsa-root <root.pem>] [--require-pinned-tsa]] \\\n"
    "                      [--trusted-lists <dir> [--lotl-signer <cert>] [--require-qualified]] \\\n"
    "                      [--ots <file.ots> [--ots-require-bitcoin] [--btc-headers <file>] [--btc-block <h:root>]] "
    "<bundle.zip>\n"
    "  morra-verify list-qualified --trusted-lists <dir> [--lotl-signer <cert>]... [--json]\n"
    "  morra-verify version\n"
    "  morra-verify help\n"
    "\n"
    "  --btc-headers/--btc-block independently confirm the OTS Bitcoin anchor against your\n"
    "  own trusted block data (a merkle root per height) — fully offline, no trust in us.\n"
    "\n"
    "EXIT CODES:\n"
    "  0  PASS\n"
    "  1  FAIL (verification failed)\n"
    "  2  error (could not open/parse the bundle)\n";

const std::string kVersionLine =
    std::string("morra-verify ") + kProgramVersion +
    " (M1 manifest + RFC-3161 + OpenTimestamps + pinned TSA roots + independent Bitcoin "
    "confirmation + bewijspakket.zip; 0.5.4 gates provenance on manifest pass; 0.5.5 adds `timeline` — verified "
    "change history across a monitor's captures with independently-recomputed diffs)\n";

constexpr const char* kVerifyUsageLine =
    "usage: morra-verify verify [--json | --html] [--tsr <file.tsr> [--tsa-root <root.pem>] [--require-pinned-tsa]] "
    "[--trusted-lists <dir> [--lotl-signer <cert>] [--require-qualified]] [--ots <file.ots> [--ots-require-bitcoin] [--btc-headers <file>] [--btc-block <h:root>]] <bundle.zip>\n";

struct VerifyOptions {
  ReportFormFlags form;
  EvidenceFlags evidence;
};

// Erases the progress line first so the error text does not land behind it. It may also be called
// before a ProgressLine exists, when the erasing does nothing.
int reportError(const Error& error, Io io) {
  eraseProgress();
  io.err << "error: " << error.message << "\n";
  return kExitError;
}

}  // namespace

void usage(Io io) { io.err << kHelpText << "\n"; }

// The command word is cut off before the rest is handed on, so each command parses only its own
// flags and arguments. An empty command line prints the same help as "help" but returns the error
// code, because nothing was asked for.
int dispatch(std::span<const std::string> args, Io io) {
  if (args.empty()) {
    usage(io);
    return kExitError;
  }
  const std::string& command = args[0];
  auto rest = args.subspan(1);
  if (command == "help" || command == "-h" || command == "--help") {
    usage(io);
    return kExitPass;
  }
  if (command == "version") {
    io.out << kVersionLine;
    return kExitPass;
  }
  if (command == "verify") return cmdVerify(rest, io);
  if (command == "list-pinned") return cmdListPinned(io);
  if (command == "list-qualified") return cmdListQualified(rest, io);
  if (command == "verify-dossier") return cmdVerifyDossier(rest, io);
  if (command == "timeline") return cmdTimeline(rest, io);
  if (command == "batch") return cmdBatch(rest, io);
  io.err << "unknown command: " << command << "\n\n";
  usage(io);
  return kExitError;
}

int cmdVerify(std::span<const std::string> args, Io io) {
  // The flag set keeps pointers into this object and parse() writes through them, so it has to
  // stay in place until parsing is done.
  VerifyOptions options;
  FlagSet flags;
  addReportFormFlags(flags, options.form, ListingLanguage::English);
  flags.addText("tsr", &options.evidence.tsr, "path to RFC-3161 .tsr sidecar (enables M2a)");
  flags.addText("ots", &options.evidence.ots, "path to OpenTimestamps .ots sidecar (enables M2b)");
  addEvidenceFlags(flags, options.evidence, EvidenceCommand::Verify);
  const std::string usageText = kVerifyUsageLine + flags.listing();

  auto parsed = flags.parse(args);
  if (auto exitCode = exitOnFlagOutcome(parsed, usageText, io)) return *exitCode;
  const std::optional<ReportForm> form = chosenReportForm(options.form, usageText, io);
  if (!form) return kExitError;
  // Parsing stops at the first non-flag argument, so flags must come before the bundle: "a.zip
  // --json" leaves two positional arguments and ends here with the usage text.
  if (parsed.positional.size() != 1) {
    io.err << usageText;
    return kExitError;
  }
  // Flags that are valid one by one can still conflict or lack a partner; this is settled before
  // any file is read.
  if (auto misuse = evidenceFlagsMisuse(options.evidence)) {
    io.err << *misuse << "\n" << usageText;
    return kExitError;
  }
  const std::string& path = parsed.positional[0];

  // The one evidence pipeline: a package with its members (a sidecar it
  // lacks taken from the flags), or a bare bundle with the named sidecars.
  verify::EvidenceOptions evidenceOptions = evidenceOptionsFor(options.evidence, chainFor(options.evidence, false));
  // The lists are loaded before the bundle is opened, so a bad folder or signer file ends the run
  // with exit code 2 and not with a failed verification.
  if (auto loaded = loadTrustedLists(options.evidence, evidenceOptions); !loaded) return reportError(loaded.error(), io);
  ProgressLine progress(io, *form != ReportForm::Json);
  // The HTML report shows the captured images, kept as they are hashed.
  verify::FigureBudget figureBudget;
  // The options hold only a pointer to the budget, so it must outlive the verification call below.
  // Without the HTML form the pointer is left as it was.
  if (*form == ReportForm::Html) evidenceOptions.figures.budget = &figureBudget;
  verify::Evidence evidence = verify::verifyEvidenceFile(path, evidenceOptions);
  // A fault means the evidence could not be examined at all and gives exit code 2. A check that
  // ran and failed is no fault: it goes on to emitResults and gives 1.
  if (evidence.fault != verify::EvidenceFault::None) return reportError(Error{evidence.error}, io);
  // The footer gets the unparsed arguments, so it repeats the command line as the user gave it.
  // The other forms take an empty footer, which they do not read.
  return emitResults(*form, evidence.bundle, evidence.tsr, evidence.ots, evidence.uncovered, io,
                     *form == ReportForm::Html ? makeHtmlFooter("verify", args) : util::HtmlFooter{});
}

int emitResults(ReportForm form, const verify::BundleResult& bundle, const std::optional<verify::TSRResult>& tsr,
                const std::optional<verify::OTSResult>& ots, const std::vector<std::string>& uncovered, Io io,
                const util::HtmlFooter& htmlFooter) {
  // The caller's ProgressLine may still be alive here, so its line has to go before the first byte
  // of the report.
  eraseProgress();
  // A missing token or proof does not count against the bundle, but one that is present must pass:
  // a passing bundle with no tsr and a failing ots gives false, hence exit code 1.
  bool pass = bundle.Pass && (!tsr || tsr->Pass) && (!ots || ots->Pass);
  if (form == ReportForm::Html) {
    io.out << verify::formatVerifyHtml(bundle, tsr, ots, uncovered, htmlFooter);
  } else if (form == ReportForm::Json) {
    util::JsonWriter writer(io.out);
    writer.beginObject();
    // Adds its members to the object already open; the combined verdict follows as the last
    // member.
    verify::writeEvidenceMembers(writer, bundle, tsr, ots, uncovered);
    writer.key("pass").boolean(pass);
    writer.endObject();
    // Flushed before the line feed is written straight to io.out, so that it ends up after the
    // document.
    writer.flush();
    io.out << "\n";
  } else {
    // Each section goes out as it is formatted: the bundle's can be large.
    io.out << verify::FormatHumanReport(bundle);
    std::string report;
    if (tsr) report += verify::FormatHumanReport(*tsr);
    if (ots) report += verify::FormatHumanReport(*ots);
    // Names outside the verification do not change the verdict, which was computed without them;
    // the text report only warns about them. They pass through displaySafe before they are
    // printed.
    if (!uncovered.empty()) {
      std::string names;
      for (const std::string& name : uncovered) {
        if (!names.empty()) names += ", ";
        names += util::displaySafe(name);
      }
      report += "\nlet op:     " + names + " valt/vallen BUITEN de cryptografische verificatie.\n";
      report += "            Ontleen feiten (URL, tijdstip, hashes) uitsluitend aan de uitvoer hierboven.\n";
    }
    io.out << report;
  }
  // Pushes the report out before the verdict is returned. A write that failed is picked up in
  // run(), which then replaces this exit code with the error code.
  io.out.flush();
  return pass ? kExitPass : kExitFail;
}

}  // namespace morra::cli
