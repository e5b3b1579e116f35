// The real engine program started inside the sandbox's `client` namespace exactly as the app
// starts it: a private bootstrap file (64-hex token, a free loopback port, the parent's process
// id) in a fresh "tervane-tun-" folder, then `ip netns exec <client> tervane-engine --bootstrap`.
// Its control interface is reached from a thread inside that namespace.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/session_world.h"

namespace tervane::e2e {

struct RpcReply {
  int status = 0;
  std::string body;     // as sent
  nlohmann::json json;  // the body decoded; null when it is not JSON
  std::string failure;  // the exchange itself failed (no status then)
};

class ClientEngine {
 public:
  ClientEngine(const SandboxWorld& world, pid_t parent);
  ~ClientEngine();  // asks the engine to stop (SIGTERM), then kills it if it does not
  ClientEngine(const ClientEngine&) = delete;
  ClientEngine& operator=(const ClientEngine&) = delete;

  // Empty once the engine serves its control interface; otherwise why it does not.
  const std::string& failure() const { return failure_; }
  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }  // inside the client namespace

  RpcReply Post(const std::string& body);
  // {"method": method} or {"method": method, "profile": profile}.
  RpcReply Call(const std::string& method, const std::optional<std::string>& profile = {});

  void Signal(int signal) const;
  // The exit code once the engine has ended within `limit`.
  std::optional<int> WaitExit(std::chrono::milliseconds limit);
  // What the engine printed so far (standard output and error).
  std::string Output() const;

 private:
  std::string client_;
  std::string dir_;
  std::string logPath_;
  std::string token_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string failure_;
};

// A process the test owns that plays the app: the engine watches it as its parent.
class StandInApp {
 public:
  StandInApp();
  ~StandInApp();
  StandInApp(const StandInApp&) = delete;
  StandInApp& operator=(const StandInApp&) = delete;
  pid_t pid() const { return pid_; }
  void Die();  // killed and reaped, as when the app crashes

 private:
  pid_t pid_ = -1;
};

}  // namespace tervane::e2e
