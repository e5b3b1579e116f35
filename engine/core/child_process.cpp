#include "core/child_process.h"

#include <thread>

namespace tervane {

namespace {
constexpr std::size_t kOutputLimit = 64 * 1024;
}  // namespace

void CollectedOutput::Append(const char* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  text_.append(data, size);
  if (text_.size() > kOutputLimit) text_.erase(0, text_.size() - kOutputLimit);
}

void CollectedOutput::Finish() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  ended_.notify_all();
}

std::string CollectedOutput::Text(bool awaitEnd) {
  std::unique_lock lock(mutex_);
  if (awaitEnd) ended_.wait_for(lock, std::chrono::seconds(1), [this] { return finished_; });
  return text_;
}

Result<ChildRun> RunChild(const std::filesystem::path& program,
                          const std::vector<std::string>& args,
                          std::chrono::milliseconds deadline) {
  auto child = SpawnChild(program, args, std::string());
  if (!child) return child.failure();
  ChildProcess& process = **child;
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!process.ExitCode()) {
    if (std::chrono::steady_clock::now() >= until) {
      process.End(std::chrono::milliseconds(0));
      return Failure(program.string() + " 未在 " + std::to_string(deadline.count()) +
                     " 毫秒内结束");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ChildRun{*process.ExitCode(), process.Output()};
}

}  // namespace tervane
