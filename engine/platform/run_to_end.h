// Running a program to its end with a time limit: its arguments as a vector (never through a
// shell), optional standard input, and standard output and error merged into one text in the order
// they were written. Implemented in run_to_end_linux.cpp and run_to_end_windows.cpp.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/failure.h"

namespace tervane {

struct ProgramCall {
  // A bare name is looked up in the search path; anything with a folder is used as it is.
  std::filesystem::path program;
  std::vector<std::string> args;  // UTF-8
  std::string input;              // fed to standard input; empty means the null device
};

// How a program that was started came to its end.
struct ProgramRun {
  std::string output;     // standard output and error, in the order written
  bool timedOut = false;  // killed at the time limit
  std::string lost;       // killed because it could no longer be watched: the system's text
  int exitStatus = 0;     // the exit status, when it exited by itself
  int signal = 0;         // Linux: the signal that ended it; 0 when it exited

  bool Succeeded() const { return !timedOut && lost.empty() && signal == 0 && exitStatus == 0; }
};

// Runs `call` and waits for its end. At `limit` the program is killed together with everything it
// started (Linux: its process group; Windows: its job object), and background children that keep
// the output open do not delay the result. Fails only when the program cannot be started: with the
// system's text when it refuses the program ("No such file or directory"), with
// "<step>: <system text>" when the pipes for it cannot be made ("pipe: Too many open files").
Result<ProgramRun> RunToEnd(const ProgramCall& call, std::chrono::milliseconds limit);

// How a run that neither timed out nor was lost ended: "exit status N", or on Linux
// "signal: <signal name>".
std::string EndText(const ProgramRun& run);

}  // namespace tervane
