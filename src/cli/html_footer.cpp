// The footer of the HTML reports: how the document was made and when.
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "cli/commands.hpp"
#include "util/time.hpp"

namespace morra::cli {
namespace {

// The argument as a POSIX shell reads it back: unchanged when it holds only
// characters no shell treats specially, else in single quotes.
std::string shellWord(std::string_view arg) {
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@%+=:,./_-";
  if (!arg.empty() && arg.find_first_not_of(kPlain) == std::string_view::npos) return std::string(arg);
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::int64_t verificationUnixSeconds() {
  if (const char* fixed = std::getenv("SOURCE_DATE_EPOCH")) {
    std::string_view digits = fixed;
    if (!digits.empty() && digits.size() <= 15 && digits.find_first_not_of("0123456789") == std::string_view::npos) {
      return std::stoll(std::string(digits));
    }
  }
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

util::HtmlFooter makeHtmlFooter(std::string_view command, std::span<const std::string> args) {
  util::HtmlFooter footer;
  footer.commandLine = "morra-verify " + std::string(command);
  for (const std::string& arg : args) footer.commandLine += " " + shellWord(arg);
  footer.version = std::string("morra-verify ") + kProgramVersion;
  footer.verifiedAt = util::formatRFC3339Seconds(util::instantFromUnix(verificationUnixSeconds(), 0));
  return footer;
}

}  // namespace morra::cli
