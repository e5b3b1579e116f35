/*
 * Turns the argument list into an Options value in one pass. Each argument loses its one or two
 * dashes, is split at the first "=" and is matched by name. The first mistake returns at once
 * through Bad, and a repeated option overwrites its earlier value.
 */
#include "cmd/options.h"

#include <optional>
#include <string_view>

namespace tervane {
namespace {

std::optional<bool> ParseFlagValue(std::string_view value) {
  if (value == "1" || value == "t" || value == "T" || value == "true" || value == "TRUE" ||
      value == "True") {
    return true;
  }
  if (value == "0" || value == "f" || value == "F" || value == "false" || value == "FALSE" ||
      value == "False") {
    return false;
  }
  return std::nullopt;
}

Options Bad(std::string problem) {
  Options options;
  options.outcome = Options::Outcome::kBadOption;
  options.problem = std::move(problem);
  return options;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
  Options options;
  bool version = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Parsing stops at the first argument that is not an option, or after a lone "--".
    if (arg.size() < 2 || arg[0] != '-') break;
    arg.remove_prefix(1);
    if (arg[0] == '-') {
      arg.remove_prefix(1);
      if (arg.empty()) break;
    }
    // Rejects what is left of "---x", "-=x" or "--=x".
    if (arg.empty() || arg[0] == '-' || arg[0] == '=') return Bad("bad flag syntax: " + args[i]);

    std::string_view name = arg;
    std::optional<std::string_view> value;
    // Later "=" signs stay in the value: "-bootstrap=a=b" gives the path "a=b".
    if (const auto eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (name == "bootstrap") {
      if (!value) {
        if (i + 1 >= args.size()) return Bad("flag needs an argument: -bootstrap");
        // The next argument is taken whatever it looks like, so "-bootstrap -version" sets the
        // path to "-version".
        value = args[++i];
      }
      options.bootstrap = std::string(*value);
    } else if (name == "version") {
      // The flag takes a value only after "=": "-version false" sets it to true, and parsing then
      // stops at "false".
      if (value) {
        const auto parsed = ParseFlagValue(*value);
        if (!parsed) {
          return Bad("invalid boolean value \"" + std::string(*value) + "\" for -version");
        }
        version = *parsed;
      } else {
        version = true;
      }
    } else {
      return Bad("flag provided but not defined: -" + std::string(name));
    }
  }
  // Set after the loop, so a bad option later on the line wins over -version.
  if (version) options.outcome = Options::Outcome::kVersion;
  return options;
}

std::string UsageText() {
  return "Usage of tervane-engine:\n"
         "  -bootstrap string\n"
         "    \tprivate bootstrap file\n"
         "  -version\n"
         "    \tshow version\n";
}

}  // namespace tervane
