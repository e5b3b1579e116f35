#include "desktop/session.h"

#include <chrono>
#include <utility>

#include "core/core_state.h"
#include "core/interface_lookup.h"
#include "desktop/leak_check.h"
#include "desktop/tun/forwarder.h"

namespace tervane {
namespace {

// The core's resolver answers with IPv4 addresses only ("queryStrategy": "UseIPv4"); the
// forwarder gives the IPv6 queries that answer itself, whatever the core does with the setting.
tun::ForwarderSettings SessionForwarderSettings() {
  tun::ForwarderSettings settings;
  settings.answerAaaaEmpty = true;
  return settings;
}

class RealForwarder final : public PacketForwarder {
 public:
  RealForwarder(std::shared_ptr<tun::TunDevice> device, int socksPort, TrafficCounters& counters)
      : forwarder_(std::move(device), static_cast<std::uint16_t>(socksPort), counters,
                   SessionForwarderSettings()) {}
  Fault Start() override { return forwarder_.Start(); }
  void ResetAndRefuse() override { forwarder_.ResetAndRefuse(); }
  void Resume() override { forwarder_.Resume(); }
  void Stop() override { forwarder_.Stop(); }

 private:
  tun::Forwarder forwarder_;
};

}  // namespace

SessionParts RealSessionParts(CoreState& core) {
  SessionParts parts;
  parts.interfaceExists = [](std::string_view name) { return !LookupInterface(name); };
  parts.physicalInterface = [] { return PhysicalInterface(); };
  parts.startCore = [&core](std::string_view profile, std::string_view device, std::uint32_t mark) {
    return core.StartBound(profile, device, mark);
  };
  parts.stopCore = [&core] { return core.Stop(); };
  parts.openTun = [](std::string_view name, int mtu) { return tun::OpenTun(name, mtu); };
  parts.makeForwarder = [&core](std::shared_ptr<tun::TunDevice> device, int socksPort) {
    return std::make_unique<RealForwarder>(std::move(device), socksPort, core.Counters());
  };
  parts.newNetwork = [] { return std::make_unique<Network>(NewNetwork()); };
  parts.nowMillis = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  parts.socketMark = kCoreOutboundMark;
  parts.coreLost = [&core] {
    return core.Supervise(std::chrono::steady_clock::now()) == CoreHealth::kLost;
  };
  parts.watchNetwork = [] { return WatchNetworkChanges(); };
  parts.physicalWhileConnected = [] { return PhysicalInterfaceWhileConnected(); };
  parts.rebindCore = [&core](std::string_view device) { return core.Rebind(device); };
  parts.leakCheck = [](std::string_view physical) {
    return RunLeakChecks(ReadSystemResolvers(physical), DefaultLeakCheckTargets());
  };
  return parts;
}

Session::Session(SessionParts parts) : parts_(std::move(parts)) {
  if (parts_.coreLost || parts_.leakCheck || parts_.watchNetwork)
    watcher_ = std::thread([this] { WatchCore(); });
}

Session::~Session() {
  {
    std::lock_guard lock(watchMu_);
    watchQuit_ = true;
  }
  watchWake_.notify_all();
  // Joined without mu_: the watcher may be waiting for it to end a lost connection.
  if (watcher_.joinable()) watcher_.join();
  std::lock_guard lock(mu_);
  if (!stopCalled_) stop();
}

// Holds no lock of the session while it asks about the core, so the core's lock is never taken
// before the session's.
void Session::WatchCore() {
  // Opened before any connect, so a change in the middle of one is not missed; without it the
  // connection simply keeps its interface.
  std::unique_ptr<NetworkChangeWatch> network;
  if (parts_.watchNetwork) {
    if (auto opened = parts_.watchNetwork()) network = std::move(opened).value();
  }
  std::unique_lock lock(watchMu_);
  for (;;) {
    watchWake_.wait_for(lock, parts_.coreWatchInterval,
                        [this] { return watchQuit_ || checkDue_ != 0; });
    if (watchQuit_) return;
    const std::uint64_t due = std::exchange(checkDue_, 0);
    const std::string physical = std::move(checkPhysical_);
    const std::uint64_t connection = watched_.load();
    if (connection == 0) {
      if (network) network->Changed();  // what happens while idle is no news for the next one
      continue;
    }
    lock.unlock();
    if (network && network->Changed()) FollowNetwork(connection);
    if (due == connection && parts_.leakCheck) CheckConnection(connection, physical);
    if (parts_.coreLost && parts_.coreLost()) EndLostConnection(connection);
    lock.lock();
  }
}

// Ends the connection as a disconnect does, unless it was stopped or replaced meanwhile. A failed
// restore leaves it as a failed disconnect does: still connected, the commands kept for the next
// Stop, and the watcher no longer on it.
void Session::EndLostConnection(std::uint64_t connection) {
  std::lock_guard lock(mu_);
  if (watched_.load() != connection) return;
  watched_ = 0;
  stop();
}

// The probes run without mu_ (they wait on the network for up to seconds); the result is kept
// only if the connection it checked is still the one running.
void Session::CheckConnection(std::uint64_t connection, const std::string& physical) {
  LeakChecks checks = parts_.leakCheck(physical);
  std::lock_guard lock(mu_);
  if (watched_.load() == connection) checks_ = std::move(checks);
}

// The lookup runs without mu_. A new interface gets the core bound to it (same document, same
// ports); with a new interface, or with the network back after none, what the forwarder carries
// is reset so apps reconnect at once, and the self-check runs again. While there is no physical
// network the connection stays up: its routes keep traffic in the tunnel.
void Session::FollowNetwork(std::uint64_t connection) {
  if (!parts_.physicalWhileConnected) return;
  const auto physical = parts_.physicalWhileConnected();
  std::string checkOn;
  {
    std::lock_guard lock(mu_);
    if (watched_.load() != connection || !flow_) return;
    if (!physical) {
      // Checked again: what the status says then is that nothing leaves while offline.
      if (offline_) return;
      offline_ = true;
    } else {
      const bool moved = physical.value() != physical_;
      if (!moved && !offline_) return;
      offline_ = false;
      flow_->ResetAndRefuse();
      if (moved && parts_.rebindCore) {
        // A core that cannot be started again is the watcher's to find lost.
        if (!parts_.rebindCore(physical.value())) physical_ = physical.value();
      }
      flow_->Resume();
    }
    checks_.reset();
    checkOn = physical_;
  }
  std::lock_guard watchLock(watchMu_);
  checkDue_ = connection;
  checkPhysical_ = checkOn;
}

Fault Session::Start(std::string_view profile) {
  std::lock_guard lock(mu_);
  if (dev_) return Failure("已有连接正在运行");
  if (parts_.interfaceExists(kTunName)) return Failure("TUN 网卡已存在，请先断开原连接");
  auto physical = parts_.physicalInterface();
  if (!physical) return physical.failure();

  // From here on every failure rolls back whatever was started; what is left of a failed rollback
  // is the destructor's to retry unless a Stop() comes first.
  stopCalled_ = false;
  auto socksPort = parts_.startCore(profile, physical.value(), parts_.socketMark);
  if (!socksPort) return rollback(socksPort.failure());

  auto device = parts_.openTun(kTunName, tun::kAdapterMtu);
  if (!device) return rollback(Wrap("创建 TUN（需要管理员权限）", device.failure()));
  dev_ = std::move(device).value();

  flow_ = parts_.makeForwarder(dev_, socksPort.value());
  if (auto failed = flow_->Start()) return rollback(*failed);

  network_ = parts_.newNetwork();
  if (auto failed = network_->Apply(kTunName)) return rollback(*failed);
  if (auto failed = network_->AllowListener()) return rollback(*failed);

  started_ = parts_.nowMillis();
  physical_ = physical.value();
  offline_ = false;
  watched_ = ++connections_;
  {
    std::lock_guard watchLock(watchMu_);
    checkDue_ = watched_.load();
    checkPhysical_ = physical.value();
  }
  watchWake_.notify_all();
  return std::nullopt;
}

Fault Session::rollback(const Failure& failure) {
  return Join({failure, stop()});
}

Fault Session::stop() {
  // The connections carried so far end at once (resets, "port unreachable") while the routes
  // still lead through the forwarder, so apps reconnect at once instead of waiting on a
  // connection nobody carries; new ones are refused until the routes are gone.
  if (flow_) flow_->ResetAndRefuse();
  // Routes and DNS go first, so the system never routes into an adapter that is gone. A failed
  // restore stops the teardown here; the failed commands stay for the next attempt.
  if (network_) {
    if (auto failed = network_->Restore()) {
      // The routes may still lead into the adapter: it carries traffic again rather than
      // refusing all of it until the next stop.
      if (flow_) flow_->Resume();
      return failed;
    }
    network_.reset();
  }
  if (flow_) {
    flow_->Stop();
    flow_.reset();
  }
  if (dev_) {
    dev_->Close();
    dev_.reset();
  }
  Fault coreFailure = parts_.stopCore();
  started_ = 0;
  checks_.reset();
  watched_ = 0;
  return coreFailure;
}

Fault Session::Stop() {
  std::lock_guard lock(mu_);
  Fault result = stop();
  stopCalled_ = true;
  return result;
}

StatusRecord Session::Status() const {
  std::lock_guard lock(mu_);
  StatusRecord record;
  record.startedAt = started_;
  if (started_ != 0) {
    record.state = "connected";
    record.checks = checks_;
  } else if (dev_) {
    record.state = "disconnecting";
  } else {
    record.state = "disconnected";
  }
  return record;
}

}  // namespace tervane
