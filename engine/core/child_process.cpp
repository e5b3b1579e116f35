#include "core/child_process.h"

#include <thread>

namespace tervane {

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
