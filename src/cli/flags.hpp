#pragma once
// Command-line flags: one or two dashes; "=value" or the next argument for
// flags with a value; switches set by their bare name or "=" and a boolean
// word; parsing stops at the first non-flag argument (a lone "-" is one) or
// after "--"; a later value wins, except for a repeatable flag.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/io.hpp"

namespace morra::cli {

// The language of a command's flag listing.
enum class ListingLanguage { English, Dutch };

class FlagSet {
 public:
  void addSwitch(std::string name, bool* target, std::string help);
  void addText(std::string name, std::string* target, std::string help);
  void addRepeatable(std::string name, std::vector<std::string>* target, std::string help);

  enum class Outcome { Parsed, Help, Error };
  struct ParseResult {
    Outcome outcome = Outcome::Parsed;
    std::string message;                  // the parser's message for Outcome::Error
    std::vector<std::string> positional;  // the arguments after the flags
  };
  ParseResult parse(std::span<const std::string> args);

  // The flag listing in byte order of the names: "  -name placeholder" and
  // "    \thelp" for each flag.
  std::string listing() const;

 private:
  enum class Kind { Switch, Text, Repeatable };
  struct Flag {
    std::string name;
    Kind kind;
    std::string help;
    bool* switchTarget = nullptr;
    std::string* textTarget = nullptr;
    std::vector<std::string>* listTarget = nullptr;
  };
  const Flag* find(const std::string& name) const;

  std::vector<Flag> flags_;  // in definition order
};

// The exit-on-error handling of a command's flags: after -h/-help/--h/--help
// writes usageText to err and returns 0; after a parse error writes the
// parser's message, a line feed and usageText and returns 2; otherwise
// returns none and the command goes on with result.positional.
std::optional<int> exitOnFlagOutcome(const FlagSet::ParseResult& result, std::string_view usageText, Io io);

}  // namespace morra::cli
