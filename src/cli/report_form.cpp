/*
 * Turns two independent switches into one report form. A command registers them on its FlagSet,
 * lets parse() fill the target, and then asks for the form, which is refused when both are set.
 */
#include "cli/report_form.hpp"

namespace morra::cli {

void addReportFormFlags(FlagSet& flags, ReportFormFlags& target, ListingLanguage language) {
  const bool dutch = language == ListingLanguage::Dutch;
  flags.addSwitch("json", &target.json,
                  dutch ? "schrijf één JSON-document in plaats van het rapport"
                        : "emit machine-readable JSON instead of human report");
  flags.addSwitch("html", &target.html,
                  dutch ? "schrijf één zelfstandig HTML-document in plaats van het tekstrapport"
                        : "emit one self-contained HTML document instead of human report");
}

std::optional<ReportForm> chosenReportForm(const ReportFormFlags& flags, std::string_view usageText, Io io) {
  if (flags.json && flags.html) {
    io.err << "flags -json and -html exclude each other\n" << usageText;
    return std::nullopt;
  }
  // Both switches set was ruled out above, so the order of these two tests does not matter.
  return flags.json ? ReportForm::Json : flags.html ? ReportForm::Html : ReportForm::Text;
}

}  // namespace morra::cli
