// A child program bound to the engine: its standard input is fed from a text, its standard output
// and error are collected, and it never outlives the engine (Linux: a parent-death signal; Windows:
// a kill-on-close job object). Implemented in child_process_linux.cpp and
// child_process_windows.cpp.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"

namespace tervane {

// What a child writes, gathered by a reader thread: the last 64 KiB, and whether its end was seen.
class CollectedOutput {
 public:
  void Append(const char* data, std::size_t size);
  void Finish();  // the pipe reported its end
  // The text so far; with `awaitEnd`, first waits up to a second for the pipe's end (it reports
  // its end right after the child's, so the last bytes may still be on their way).
  std::string Text(bool awaitEnd);

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::string text_;
  bool finished_ = false;
};

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;  // ends the child if it still runs

  // The exit code once the child has ended (128 + signal number when a signal ended it); nothing
  // while it runs. Never blocks.
  virtual std::optional<int> ExitCode() = 0;

  // Asks the child to end, kills it once `grace` has passed, and waits until it is gone.
  virtual Fault End(std::chrono::milliseconds grace) = 0;

  // What the child wrote to its standard output and error so far (at most the last 64 KiB).
  // After the child has ended this waits briefly for the last of it.
  virtual std::string Output() = 0;
};

// Starts `program` with `args`; `input` is written to its standard input, which is then closed.
// A program that cannot be started as a process is a failure carrying the system's text.
Result<std::unique_ptr<ChildProcess>> SpawnChild(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 std::string input);

// Runs a program to its end, as for a version query (RunToEnd, platform/run_to_end.h): its exit
// code (as ExitCode reports it) and output. Killed and reported as a failure if it runs longer than
// `deadline`; a program that cannot be started fails with "<program>: <system text>".
struct ChildRun {
  int exitCode = 0;
  std::string output;
};
Result<ChildRun> RunChild(const std::filesystem::path& program,
                          const std::vector<std::string>& args, std::chrono::milliseconds deadline);

}  // namespace tervane
