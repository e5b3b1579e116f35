// The engine's one proxy core: started from a connection profile with every outbound bound to the
// physical interface, kept running, stopped again, and asked about traffic and the automatic node
// choice. One lock serialises every operation, the core's own start and restarts included.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "common/traffic_counters.h"
#include "config/profile.h"
#include "core/core_control.h"
#include "core/node_addresses.h"
#include "core/proxy_core.h"
#include "core/restart_budget.h"

namespace tervane {

inline constexpr std::chrono::seconds kObservationDeadline{1};

// What Supervise found.
enum class CoreHealth {
  kIdle,       // no core was started
  kRunning,    // the core runs
  kRestarted,  // it had exited and runs again, on the same ports
  kLost,       // it exited and cannot be kept running; stays so until Stop
};

class CoreState final : public CoreControl {
 public:
  using PortPicker = std::function<Result<int>()>;
  using InterfaceLookup = std::function<Fault(std::string_view)>;

  // The real thing: the core program found beside the engine (or in the system folders), free
  // loopback ports, and the system's interface table.
  CoreState();
  // `resolveNodeHosts` empty: node outbounds keep their host names.
  CoreState(std::unique_ptr<ProxyCoreLauncher> launcher, PortPicker pickPort,
            InterfaceLookup lookupInterface, HostResolver resolveNodeHosts = {});
  ~CoreState() override;  // stops a running core

  CoreState(const CoreState&) = delete;
  CoreState& operator=(const CoreState&) = delete;

  // Starts a core from the profile text; every outbound leaves through `device`, with socket mark
  // `mark` when it is not 0. Returns the "socks-in" port.
  Result<int> StartBound(std::string_view profileJSON, std::string_view device, std::uint32_t mark);

  // Stops the running core, if any; the state is idle afterwards whatever the core's close said.
  Fault Stop();

  // Looks after the running core: one that has exited by itself is started again from the same
  // document, on the same ports (which the forwarder and the status rely on). It is lost when that
  // start fails (a port taken meanwhile, or it exits again at once) or when it has exited more
  // than kCoreRestartLimit times within kCoreRestartWindow. `now` is a steady-clock reading.
  CoreHealth Supervise(RestartBudget::TimePoint now);
  // Starts the running core again from the same document with every outbound bound to `device`
  // instead (the physical interface changed), on the same ports. A failed start leaves the core
  // lost, as Supervise does.
  Fault Rebind(std::string_view device);

  bool Running() const override;
  int HTTPPort() const override;
  std::string Traffic() const override;
  std::string Observation() const override;

  // The forwarder's byte counts for the running connection; reset at every start.
  TrafficCounters& Counters() { return counters_; }

 private:
  Result<int> startBoundLocked(std::string_view profileJSON, std::string_view device,
                               std::uint32_t mark);
  Result<int> PickPort(int avoid);
  void ClearLocked();

  std::unique_ptr<ProxyCoreLauncher> launcher_;
  PortPicker pickPort_;
  InterfaceLookup lookupInterface_;
  HostResolver resolveNodeHosts_;

  mutable std::mutex mu_;
  std::unique_ptr<ProxyCore> inst_;
  CoreLaunch launch_;  // what the running core was started with, for a restart
  RestartBudget restarts_;
  bool lost_ = false;
  std::vector<Node> nodes_;
  std::string selected_;
  int socksPort_ = 0;
  int httpPort_ = 0;
  std::uint32_t mark_ = 0;  // the running core's socket mark, for a rebind
  TrafficCounters counters_;
};

}  // namespace tervane
