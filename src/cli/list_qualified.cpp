// The list-qualified command: the trusted lists of a folder, whether each
// verified, and every qualified time-stamping service they name.
#include <chrono>

#include "cli/commands.hpp"
#include "cli/flags.hpp"
#include "trust/trusted_lists.hpp"
#include "trust/trusted_lists_report.hpp"
#include "util/json_writer.hpp"

namespace morra::cli {
namespace {

constexpr const char* kListQualifiedUsageLine =
    "usage: morra-verify list-qualified --trusted-lists <dir> [--lotl-signer <cert>]... [--json]\n";

util::Instant now() {
  // Whole seconds are enough here: the fraction of a second is dropped and the nanosecond part is
  // set to 0.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return util::instantFromUnix(seconds, 0);
}

}  // namespace

int cmdListQualified(std::span<const std::string> args, Io io) {
  std::string dir;
  std::vector<std::string> signerFiles;
  bool json = false;
  FlagSet flags;
  flags.addText("trusted-lists", &dir, "folder of downloaded EU trusted lists (the LOTL and national lists)");
  flags.addRepeatable("lotl-signer", &signerFiles,
                      "a further LOTL signing certificate (PEM or DER), as the Official Journal announces it");
  flags.addSwitch("json", &json, "write one JSON document instead of the report");
  // Built only after every flag is registered, since listing() covers just the flags defined so
  // far.
  const std::string usageText = kListQualifiedUsageLine + flags.listing();

  auto parsed = flags.parse(args);
  if (auto exitCode = exitOnFlagOutcome(parsed, usageText, io)) return *exitCode;
  // An empty dir stands for a missing flag as well as for an empty value. Leftover arguments are
  // refused rather than ignored.
  if (dir.empty() || !parsed.positional.empty()) {
    io.err << usageText;
    return kExitError;
  }
  std::vector<std::string> signers;
  // The signer files are read before the folder, and the first unreadable one ends the command, so
  // the lists are not judged with fewer signers than the user named.
  for (const std::string& file : signerFiles) {
    Result<std::string> der = trust::readLotlSignerFile(file);
    if (!der) {
      io.err << "error: " << der.error().message << "\n";
      return kExitError;
    }
    signers.push_back(std::move(*der));
  }
  Result<trust::TrustedLists> lists = trust::readTrustedLists(dir, signers);
  if (!lists) {
    io.err << "error: " << lists.error().message << "\n";
    return kExitError;
  }
  // Taken once, after the reading is done, so either form of the report is made for a single
  // instant.
  const util::Instant at = now();
  if (json) {
    util::JsonWriter writer;
    trust::writeQualifiedJson(writer, *lists, at);
    io.out << writer.text() << "\n";
  } else {
    io.out << trust::formatQualifiedReport(*lists, at);
  }
  // The report is already written at this point: lists that did not verify are still shown, and
  // only the exit code tells the failure.
  return trust::listsVerified(*lists) ? kExitPass : kExitFail;
}

}  // namespace morra::cli
