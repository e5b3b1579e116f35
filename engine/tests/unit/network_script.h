// A scripted executor for the network tests: records every command, answers from a table of
// outputs and fails the commands a predicate picks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "desktop/network.h"

namespace tervane::testing {

// The text a test matches against: the program and its arguments on one line.
inline std::string Line(const Command& c) {
  std::string line = c.Name;
  for (const auto& arg : c.Args) line += " " + arg;
  return line;
}

class ScriptedRunner {
 public:
  std::vector<Command> ran;
  // Fails a command when this returns true for its line; the failure reads like Execute's.
  std::function<bool(const std::string& line)> fails = [](const std::string&) { return false; };
  // The output of a command, by its line; unknown commands print nothing.
  std::function<std::string(const std::string& line)> output = [](const std::string&) {
    return std::string();
  };

  Executor executor() {
    return [this](const Command& c) -> Result<std::string> {
      ran.push_back(c);
      const std::string line = Line(c);
      if (fails(line)) return Failure(c.Name + ": exit status 1: failed " + Script(c));
      return output(line);
    };
  }

  // The last argument: the script of a PowerShell command.
  static std::string Script(const Command& c) { return c.Args.empty() ? "" : c.Args.back(); }
  std::vector<std::string> scripts() const {
    std::vector<std::string> out;
    for (const auto& c : ran) out.push_back(Script(c));
    return out;
  }
};

}  // namespace tervane::testing
