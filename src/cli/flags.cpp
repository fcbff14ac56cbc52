/*
 * Matches arguments against a table of registered flags and writes each value straight through the
 * pointer given at registration. One index moves over the arguments, and whatever it has not
 * consumed when the flags end becomes positional. An error stops the parse at once, but flags
 * handled before it keep their new values. The usage listing is built from the same table.
 */
#include "cli/flags.hpp"

#include <algorithm>
#include <optional>

#include "util/quote.hpp"

namespace morra::cli {
namespace {

// The comparison is exact, so "yes", "tRUE" and an empty word give none, which parse reports as an
// error.
std::optional<bool> parseBool(const std::string& word) {
  static const char* const kTrue[] = {"1", "t", "T", "true", "TRUE", "True"};
  static const char* const kFalse[] = {"0", "f", "F", "false", "FALSE", "False"};
  for (const char* w : kTrue) {
    if (word == w) return true;
  }
  for (const char* w : kFalse) {
    if (word == w) return false;
  }
  return std::nullopt;
}

// The placeholder shown after a flag's name and the help text without the
// back quotes that mark it.
std::pair<std::string, std::string> placeholderAndHelp(std::string help, bool isSwitch, bool isRepeatable) {
  // "read `file` now" gives the placeholder "file" and the help "read file now". A single back
  // quote without a partner leaves the help as it is.
  auto open = help.find('`');
  if (open != std::string::npos) {
    auto close = help.find('`', open + 1);
    if (close != std::string::npos) {
      std::string name = help.substr(open + 1, close - open - 1);
      help = help.substr(0, open) + name + help.substr(close + 1);
      return {name, help};
    }
  }
  if (isSwitch) return {"", help};
  return {isRepeatable ? "value" : "string", help};
}

}  // namespace

void FlagSet::addSwitch(std::string name, bool* target, std::string help) {
  // Just the pointer that belongs to the kind is set; parse picks the pointer by kind and does not
  // test it for null.
  flags_.push_back(Flag{std::move(name), Kind::Switch, std::move(help), target, nullptr, nullptr});
}

void FlagSet::addText(std::string name, std::string* target, std::string help) {
  flags_.push_back(Flag{std::move(name), Kind::Text, std::move(help), nullptr, target, nullptr});
}

void FlagSet::addRepeatable(std::string name, std::vector<std::string>* target, std::string help) {
  flags_.push_back(Flag{std::move(name), Kind::Repeatable, std::move(help), nullptr, nullptr, target});
}

// The first match wins, so a second flag registered under the same name is never reached.
const FlagSet::Flag* FlagSet::find(const std::string& name) const {
  for (const Flag& flag : flags_) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

FlagSet::ParseResult FlagSet::parse(std::span<const std::string> args) {
  ParseResult result;
  std::size_t i = 0;
  auto error = [&](std::string message) {
    result.outcome = Outcome::Error;
    result.message = std::move(message);
    return result;
  };
  while (i < args.size()) {
    const std::string& arg = args[i];
    // The index stays on this argument, so it becomes the first positional one.
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the flags and is dropped
        ++i;
        break;
      }
    }
    std::string name = arg.substr(dashes);
    // Rejects forms such as "---x" and "-=x".
    if (name.empty() || name[0] == '-' || name[0] == '=') return error("bad flag syntax: " + arg);
    ++i;
    std::string value;
    bool hasValue = false;
    // Splits at the first "=", so "-tsa-root=a=b" has the value "a=b". "-tsa-root=" counts as
    // having an empty value and does not take the next argument.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    const Flag* flag = find(name);
    // Help is tried only after the lookup, so a command can define its own "h" or "help".
    if (flag == nullptr) {
      if (name == "help" || name == "h") {
        result.outcome = Outcome::Help;
        return result;
      }
      return error("flag provided but not defined: -" + name);
    }
    // A switch never takes the next argument: "-json false" sets it to true and leaves "false" as
    // the first positional argument.
    if (flag->kind == Kind::Switch) {
      if (!hasValue) {
        *flag->switchTarget = true;
      } else if (auto b = parseBool(value)) {
        *flag->switchTarget = *b;
      } else {
        return error("invalid boolean value " + util::quote(value) + " for -" + name + ": parse error");
      }
      continue;
    }
    if (!hasValue) {
      // The next argument is taken whatever it looks like, so "-tsa-root -json" stores "-json" as
      // the value.
      if (i >= args.size()) return error("flag needs an argument: -" + name);
      value = args[i++];
    }
    if (flag->kind == Kind::Text) {
      *flag->textTarget = value;
    } else {
      flag->listTarget->push_back(value);
    }
  }
  result.positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return result;
}

std::string FlagSet::listing() const {
  // Sorting pointers leaves flags_ in definition order.
  std::vector<const Flag*> sorted;
  for (const Flag& flag : flags_) sorted.push_back(&flag);
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out;
  for (const Flag* flag : sorted) {
    auto [placeholder, help] =
        placeholderAndHelp(flag->help, flag->kind == Kind::Switch, flag->kind == Kind::Repeatable);
    // The length decides the layout: "  -h" has 4 characters and keeps its help on the line, "
    // -json" has 7 and does not.
    std::string line = "  -" + flag->name;
    if (!placeholder.empty()) line += " " + placeholder;
    // A one-letter switch keeps its help on the same line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    std::string indentedHelp;
    for (char c : help) {
      indentedHelp += c;
      if (c == '\n') indentedHelp += "    \t";
    }
    out += line + indentedHelp + "\n";
  }
  return out;
}

std::optional<int> exitOnFlagOutcome(const FlagSet::ParseResult& result, std::string_view usageText, Io io) {
  switch (result.outcome) {
    case FlagSet::Outcome::Help:
      io.err << usageText;
      return 0;
    case FlagSet::Outcome::Error:
      io.err << result.message << "\n" << usageText;
      return 2;
    case FlagSet::Outcome::Parsed:
      break;
  }
  return std::nullopt;
}

}  // namespace morra::cli
