/*
 * Keeps the tail of a child's output, shared between threads under one mutex, and runs short
 * programs to their end. RunChild turns RunToEnd's outcome into a failure or an exit code with
 * output, checking for a timeout before it looks at the exit status.
 */
#include "core/child_process.h"

#include <thread>

#include "common/path_text.h"
#include "platform/run_to_end.h"

namespace tervane {

namespace {
constexpr std::size_t kOutputLimit = 64 * 1024;
}  // namespace

void CollectedOutput::Append(const char* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  text_.append(data, size);
  // Drops the oldest bytes, so the kept text may begin in the middle of a line or UTF-8 character.
  if (text_.size() > kOutputLimit) text_.erase(0, text_.size() - kOutputLimit);
}

void CollectedOutput::Finish() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  ended_.notify_all();
}

std::string CollectedOutput::Text(bool awaitEnd) {
  std::unique_lock lock(mutex_);
  // Returns at once if Finish came first; after the second has passed, the text so far is returned
  // anyway.
  if (awaitEnd) ended_.wait_for(lock, std::chrono::seconds(1), [this] { return finished_; });
  return text_;
}

Result<ChildRun> RunChild(const std::filesystem::path& program,
                          const std::vector<std::string>& args,
                          std::chrono::milliseconds deadline) {
  auto run = RunToEnd(ProgramCall{program, args, std::string()}, deadline);
  const std::string name = Utf8FromPath(program);
  if (!run) return Failure(name + ": " + run.failure().text());
  if (run->timedOut) {
    return Failure(name + " 未在 " + std::to_string(deadline.count()) + " 毫秒内结束");
  }
  if (!run->lost.empty()) return Failure(name + ": " + run->lost);
  // As ChildProcess::ExitCode reports it.
  const int exitCode = run->signal != 0 ? 128 + run->signal : run->exitStatus;
  return ChildRun{exitCode, std::move(run).value().output};
}

}  // namespace tervane
