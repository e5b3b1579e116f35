// Running one system program (ip, nft, powershell.exe) for the network changes: RunToEnd
// (platform/run_to_end.h) with the 20-second limit and one failure text for every way it can fail.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"

namespace tervane {

// One program invocation.
struct Command {
  std::string Name;               // the program to run
  std::vector<std::string> Args;  // its arguments
  std::string Input;              // fed to standard input; empty means no input

  bool operator==(const Command&) const = default;
};

// A hung program is killed after this long.
inline constexpr std::chrono::milliseconds kCommandTimeLimit{20000};

// Runs the command and returns its output untrimmed, or fails with
// "<program>: <run failure>: <trimmed output>".
Result<std::string> Execute(const Command& c);
Result<std::string> Execute(const Command& c, std::chrono::milliseconds limit);

// Pieces of Execute's failure texts.
std::string TrimSpace(std::string_view text);
Failure CommandFailure(const Command& c, std::string_view runFailure, std::string_view output);
// "killed at the time limit of 20s" (or "…250ms" for limits that are not whole seconds).
std::string TimeLimitFailure(std::chrono::milliseconds limit);

}  // namespace tervane
