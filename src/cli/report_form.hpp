#pragma once
// The -json and -html switches of the commands that write one report, and
// the form of the report they ask for.
#include <optional>
#include <string_view>

#include "cli/flags.hpp"
#include "cli/io.hpp"

namespace morra::cli {

// The form of a command's report.
enum class ReportForm { Text, Json, Html };

struct ReportFormFlags {
  bool json = false;
  bool html = false;
};

// Registers -json and -html, with their help in the command's language.
void addReportFormFlags(FlagSet& flags, ReportFormFlags& target, ListingLanguage language);

// The form the switches ask for; Text when neither. Both at once is a usage
// error: writes "flags -json and -html exclude each other", a line feed and
// usageText to err, and returns none (the command exits with kExitError).
std::optional<ReportForm> chosenReportForm(const ReportFormFlags& flags, std::string_view usageText, Io io);

}  // namespace morra::cli
