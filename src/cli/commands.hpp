#pragma once
// The command-line front end: dispatch of the command words, the commands,
// and what they share (the report footer, the verify command's output). Each
// command returns the process's exit code.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/manifest.hpp"
#include "cli/io.hpp"
#include "cli/program_version.hpp"  // generated from the build's version
#include "cli/report_form.hpp"
#include "ots/ots.hpp"
#include "timestamp/rfc3161.hpp"
#include "util/html.hpp"

namespace morra::cli {

inline constexpr int kExitPass = 0;
inline constexpr int kExitFail = 1;
inline constexpr int kExitError = 2;

// The process: runs the command in args (the arguments after the program
// name) with reports to standard output and the rest to standard error. An
// exception that escapes becomes an error line; a report that cannot be
// written ends as "error: write: REASON" on standard error. Exit code 2 for
// both.
int run(std::span<const std::string> args);

// args are the arguments after the program name.
int dispatch(std::span<const std::string> args, Io io);

// Writes the help text and a line feed to err.
void usage(Io io);

int cmdVerify(std::span<const std::string> args, Io io);
int cmdListPinned(Io io);
int cmdListQualified(std::span<const std::string> args, Io io);
int cmdVerifyDossier(std::span<const std::string> args, Io io);
int cmdTimeline(std::span<const std::string> args, Io io);
int cmdBatch(std::span<const std::string> args, Io io);

// The footer of a report made by "morra-verify COMMAND ARGS...": the command
// line with arguments quoted for a POSIX shell where needed, the version,
// and the time of verification: now, or the Unix time in the environment
// variable SOURCE_DATE_EPOCH when that holds a non-negative decimal number
// (for reproducible documents).
util::HtmlFooter makeHtmlFooter(std::string_view command, std::span<const std::string> args);

// Prints the outcome as the human report, the JSON document or the HTML
// document (with htmlFooter) and returns 0 when every result passed, else 1.
// Uncovered names never change it.
int emitResults(ReportForm form, const verify::BundleResult& bundle, const std::optional<verify::TSRResult>& tsr,
                const std::optional<verify::OTSResult>& ots, const std::vector<std::string>& uncovered, Io io,
                const util::HtmlFooter& htmlFooter = {});

}  // namespace morra::cli
