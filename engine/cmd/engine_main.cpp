#include "cmd/engine_main.h"

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "cmd/arguments.h"
#include "cmd/bootstrap.h"
#include "cmd/bootstrap_trust.h"
#include "cmd/control_handler.h"
#include "cmd/control_server.h"
#include "cmd/options.h"
#include "common/path_text.h"
#include "core/core_state.h"
#include "desktop/network_undo.h"
#include "desktop/process.h"
#include "desktop/session.h"
#include "desktop/stop_signals.h"
#include "platform/descriptors.h"

namespace tervane {
namespace {

constexpr auto kTick = std::chrono::seconds(1);
constexpr auto kShutdownDeadline = std::chrono::seconds(30);

int Fail(const Failure& failure) {
  std::cerr << failure.text() << '\n';
  return 1;
}

// What ends the supervision loop, reported from other threads.
class SupervisionEvents {
 public:
  void StopRequested() {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    changed_.notify_all();
  }

  // The server's final result: a queue of capacity one.
  void ServerStopped(Fault result) {
    std::lock_guard lock(mutex_);
    // Keeps the first result; a later call changes nothing.
    if (serverStopped_) return;
    serverStopped_ = true;
    serveError_ = std::move(result);
    changed_.notify_all();
  }

  // Waits until the next tick or an event; true when the loop should end now.
  bool WaitUntil(std::chrono::steady_clock::time_point tick) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping and after each wake-up, so an event reported before
    // the wait is not lost and a spurious wake-up does not end it.
    return changed_.wait_until(lock, tick, [this] { return stopRequested_ || serverStopped_; });
  }

  Fault serveError() {
    std::lock_guard lock(mutex_);
    return serveError_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopRequested_ = false;
  bool serverStopped_ = false;
  Fault serveError_;
};

}  // namespace

int EngineMain(int argc, char** argv) {
  const Options options = ParseOptions(ProgramArguments(argc, argv));
  if (options.outcome == Options::Outcome::kBadOption) {
    std::cerr << options.problem << '\n' << UsageText();
    return 2;
  }
  if (options.outcome == Options::Outcome::kVersion) {
    std::cout << kVersionText << '\n';
    return 0;
  }

  // Before anything opens descriptors: the control server's reserve and cap are worth little
  // under a soft limit far below what the system allows.
  RaiseDescriptorLimit();

  auto bootstrap = LoadBootstrap(PathFromUtf8(options.bootstrap), ParentAlive, CheckBootstrapTrust);
  if (!bootstrap) return Fail(bootstrap.failure());
  // What a dead engine left of its network changes is taken back before any request is served.
  if (auto failed = ReplayLeftoverUndo()) std::cerr << failed->text() << '\n';

  CoreState core;
  Session session(RealSessionParts(core));
  ControlHandler handler(bootstrap->token, session, core);
  auto listened =
      ControlServer::Listen(static_cast<std::uint16_t>(bootstrap->port), handler, ServerLimits{});
  if (!listened) return Fail(listened.failure());
  std::unique_ptr<ControlServer> server = std::move(listened).value();

  SupervisionEvents events;
  server->Start([&events](Fault result) { events.ServerStopped(std::move(result)); });
  auto signals = StopSignals::Install([&events] { events.StopRequested(); });

  const std::int64_t parent = bootstrap->parent;
  auto nextTick = std::chrono::steady_clock::now() + kTick;
  for (;;) {
    if (events.WaitUntil(nextTick)) break;
    if (std::chrono::steady_clock::now() >= nextTick) {
      if (!ParentAlive(parent)) break;
      nextTick += kTick;
    }
  }

  const Fault shutdownError = server->Shutdown(kShutdownDeadline);
  const Fault sessionError = session.Stop();
  const Fault joined = Join({events.serveError(), shutdownError, sessionError});

  signals.reset();
  server.reset();
  if (joined) return Fail(*joined);
  return 0;
}

}  // namespace tervane
