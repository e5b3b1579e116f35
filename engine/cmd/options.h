// The engine's command line: "bootstrap" (a path) and "version" (a flag), each written with one or
// two dashes, a value after "=" or as the next argument.
#pragma once

#include <string>
#include <vector>

namespace tervane {

struct Options {
  enum class Outcome { kRun, kVersion, kBadOption };
  Outcome outcome = Outcome::kRun;
  std::string bootstrap;
  std::string problem;  // for kBadOption: what was wrong, printed before the usage text
};

Options ParseOptions(const std::vector<std::string>& args);  // args without the program name

// The usage text listing both options.
std::string UsageText();

inline constexpr const char* kVersionText = "tervane-desktop/1";

}  // namespace tervane
