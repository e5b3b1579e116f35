/*
 * Starts the core as a child process, decides when it is ready and wraps it in an object that
 * observes and closes it. Identify finds the program and remembers its path, version and banner;
 * Launch uses these and calls Identify itself only when no program is known yet. After the spawn a
 * polling loop watches for an early exit and for both inbound ports, and on success the child's
 * ownership passes to a ProcessCore.
 */
#include "core/process_core.h"

#include <thread>

#include "core/child_process.h"
#include "core/core_lookup.h"
#include "core/core_output.h"
#include "core/local_ports.h"
#include "core/metrics_client.h"
#include "core/observation.h"

namespace tervane {

namespace {

constexpr std::chrono::milliseconds kVersionDeadline{5000};
constexpr std::chrono::milliseconds kReadyPoll{20};
// A core that fails to bind its second inbound exits at once; waiting this long after both ports
// answered tells such a core (whose first port answered) from a started one.
constexpr std::chrono::milliseconds kReadyConfirm{50};

class ProcessCore final : public ProxyCore {
 public:
  ProcessCore(std::unique_ptr<ChildProcess> child, int metricsPort)
      : child_(std::move(child)), metricsPort_(metricsPort) {}

  ~ProcessCore() override { Close(); }

  Fault Close() override {
    if (!child_) return std::nullopt;
    Fault fault = child_->End(kCoreStopGrace);
    // An empty child_ marks the core as closed, so the destructor's own Close() does nothing after
    // an explicit one.
    child_.reset();
    return fault;
  }

  // After Close() this is false, so a core ended on purpose does not look like one that exited by
  // itself.
  bool Exited() override { return child_ && child_->ExitCode().has_value(); }

  std::optional<std::vector<OutboundStatus>> Observe(std::chrono::milliseconds deadline) override {
    if (metricsPort_ == 0 || !child_) return std::nullopt;
    auto vars = FetchLoopback(metricsPort_, "/debug/vars", deadline);
    if (!vars) return std::nullopt;
    return ParseObservatory(*vars);
  }

 private:
  std::unique_ptr<ChildProcess> child_;
  int metricsPort_;
};

Failure ExitFailure(ChildProcess& child, int exitCode, std::string_view banner) {
  // The exit is classified from the full output, while the message shown leaves the banner out and
  // falls back to the exit code when no text remains.
  const std::string output = child.Output();
  std::string message = CoreMessage(output, banner);
  if (message.empty()) message = "代理核心已退出（退出码 " + std::to_string(exitCode) + "）";
  return CoreFailure(ClassifyCoreExit(exitCode, output), message);
}

}  // namespace

ProcessCoreLauncher::ProcessCoreLauncher(Locator locate) : locate_(std::move(locate)) {
  if (!locate_) locate_ = FindCore;
}

Result<CoreVersion> ProcessCoreLauncher::Identify() {
  auto program = locate_();
  if (!program) return Wrap(kCreatePrefix, program.failure());
  // Asking a core for its version costs a process start; the answer holds while the file does.
  std::error_code error;
  const auto time = std::filesystem::last_write_time(*program, error);
  // The size is not queried after a failed time query, because a successful file_size would clear
  // the error and hide that failure.
  const auto size = error ? 0 : std::filesystem::file_size(*program, error);
  if (!error && *program == program_ && time == programTime_ && size == programSize_) {
    return version_;
  }
  auto run = RunChild(*program, {"-version"}, kVersionDeadline);
  if (!run) return Wrap(kCreatePrefix, run.failure());
  auto version = ParseCoreVersion(run->output);
  if (!version) return Wrap(kCreatePrefix, version.failure());
  // The remembered values change only after the version has been parsed, so a failed attempt
  // leaves the earlier path, version and banner matching each other.
  program_ = *program;
  programTime_ = error ? std::filesystem::file_time_type{} : time;
  programSize_ = error ? 0 : size;
  version_ = *version;
  banner_ = run->output;
  return version_;
}

Result<std::unique_ptr<ProxyCore>> ProcessCoreLauncher::Launch(const CoreLaunch& launch) {
  if (program_.empty()) {
    if (auto identified = Identify(); !identified) return identified.failure();
  }
  auto spawned = SpawnChild(program_, CoreRunArguments(version_.flavour), launch.document);
  if (!spawned) return CoreFailure(CoreStage::Create, spawned.failure().text());
  std::unique_ptr<ChildProcess> child = std::move(spawned).value();

  const auto deadline = std::chrono::steady_clock::now() + kCoreReadyDeadline;
  for (;;) {
    // The exit is checked before the ports in each round, so a dead core is reported as such even
    // if another process answers on its ports.
    if (auto exitCode = child->ExitCode()) return ExitFailure(*child, *exitCode, banner_);
    if (PortAccepts(launch.socksPort) && PortAccepts(launch.httpPort)) {
      std::this_thread::sleep_for(kReadyConfirm);
      // If the core exited during the pause, the next round picks up its exit code and builds the
      // failure.
      if (!child->ExitCode()) break;
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // The child is ended here because the caller receives only a failure and has no handle to
      // stop it with.
      child->End(kCoreStopGrace);
      std::string message = "代理核心未在 10 秒内就绪";
      if (auto said = CoreMessage(child->Output(), banner_); !said.empty()) message += "\n" + said;
      return CoreFailure(CoreStage::Start, message);
    }
    std::this_thread::sleep_for(kReadyPoll);
  }
  return std::unique_ptr<ProxyCore>(new ProcessCore(std::move(child), launch.metricsPort));
}

}  // namespace tervane
