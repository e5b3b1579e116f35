// The connection: the proxy core bound to the physical interface, the TUN adapter with its
// forwarder into the core's SOCKS inbound, and the network changes that send the system's traffic
// into the adapter. Started in a fixed order, rolled back on any failure, torn down in a fixed
// order; one per engine process. While connected, a watcher thread has the core kept running and
// disconnects when it cannot be; after each connect it runs the leak self-check.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/failure.h"
#include "desktop/network.h"
#include "desktop/network_watch.h"
#include "desktop/session_control.h"
#include "desktop/tun/device.h"

namespace tervane {

class CoreState;

// The forwarder as the session drives it: started once, stopped once. Before the stop, while
// the routes still lead into the device, it resets what it carries and refuses new connections.
class PacketForwarder {
 public:
  virtual ~PacketForwarder() = default;
  virtual Fault Start() = 0;
  virtual void ResetAndRefuse() = 0;
  virtual void Resume() = 0;  // after ResetAndRefuse, when the routes could not be taken back
  virtual void Stop() = 0;
};

// Everything the session acts on. `RealSessionParts` gives the real ones; unit tests script them.
struct SessionParts {
  std::function<bool(std::string_view name)> interfaceExists;
  std::function<Result<std::string>()> physicalInterface;
  std::function<Result<int>(std::string_view profile, std::string_view device, std::uint32_t mark)>
      startCore;
  std::function<Fault()> stopCore;
  std::function<Result<std::shared_ptr<tun::TunDevice>>(std::string_view name, int mtu)> openTun;
  std::function<std::unique_ptr<PacketForwarder>(std::shared_ptr<tun::TunDevice> device,
                                                 int socksPort)>
      makeForwarder;
  std::function<std::unique_ptr<Network>()> newNetwork;
  std::function<std::int64_t()> nowMillis;
  std::uint32_t socketMark = 0;  // the mark on the core's own connections (Linux), 0 for none
  // Asked every `coreWatchInterval` while connected: restarts a core that has exited, and answers
  // true when it cannot be kept running. Empty: nothing watches the core.
  std::function<bool()> coreLost;
  std::chrono::milliseconds coreWatchInterval{200};
  // Run once after each connect, on the watcher thread and without the session's lock: what the
  // status record reports as "checks". Empty: no self-check.
  std::function<LeakChecks(std::string_view physical)> leakCheck;
  // Following the physical network while connected: the watcher asks the watch every
  // `coreWatchInterval`; after a change it looks the physical interface up again, binds the core
  // to a new one and resets what the forwarder carries. Empty `watchNetwork`: not followed.
  std::function<Result<std::unique_ptr<NetworkChangeWatch>>()> watchNetwork;
  std::function<Result<std::string>()> physicalWhileConnected;
  std::function<Fault(std::string_view device)> rebindCore;
};

SessionParts RealSessionParts(CoreState& core);

class Session final : public SessionControl {
 public:
  explicit Session(SessionParts parts);
  // Stops a connection that nobody stopped; after a Stop() (successful or not) it leaves things
  // as that Stop() left them.
  ~Session() override;

  Fault Start(std::string_view profile) override;
  Fault Stop() override;
  StatusRecord Status() const override;

 private:
  Fault stop();  // the teardown; the caller holds mu_
  Fault rollback(const Failure& failure);
  void WatchCore();
  void EndLostConnection(std::uint64_t connection);
  void CheckConnection(std::uint64_t connection, const std::string& physical);
  void FollowNetwork(std::uint64_t connection);

  SessionParts parts_;
  mutable std::mutex mu_;
  std::shared_ptr<tun::TunDevice> dev_;
  std::unique_ptr<PacketForwarder> flow_;
  std::unique_ptr<Network> network_;
  std::int64_t started_ = 0;
  std::optional<LeakChecks> checks_;  // the self-check of the running connection
  std::string physical_;              // the interface the core is bound to
  bool offline_ = false;              // the last lookup found no physical interface
  bool stopCalled_ = false;           // Stop() ran since the last Start that got to start anything

  // The connection the watcher looks after (numbered from 1), 0 while there is none. Written
  // under mu_, read by the watcher without it.
  std::atomic<std::uint64_t> watched_{0};
  std::uint64_t connections_ = 0;
  std::mutex watchMu_;
  std::condition_variable watchWake_;
  bool watchQuit_ = false;
  std::uint64_t checkDue_ = 0;  // the connection whose self-check the watcher runs next
  std::string checkPhysical_;
  std::thread watcher_;
};

}  // namespace tervane
