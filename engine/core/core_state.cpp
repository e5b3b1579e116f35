#include "core/core_state.h"

#include <map>
#include <nlohmann/json.hpp>

#include "config/xray_config.h"
#include "core/core_flavour.h"
#include "core/interface_lookup.h"
#include "core/local_ports.h"
#include "core/observation.h"
#include "core/outbound_binding.h"
#include "core/process_core.h"
#include "core/v2ray_lookups.h"

namespace tervane {

CoreState::CoreState()
    : CoreState(std::make_unique<ProcessCoreLauncher>(), freePort, LookupInterface,
                [](const std::vector<std::string>& hosts) { return ResolveHosts(hosts); }) {}

CoreState::CoreState(std::unique_ptr<ProxyCoreLauncher> launcher, PortPicker pickPort,
                     InterfaceLookup lookupInterface, HostResolver resolveNodeHosts)
    : launcher_(std::move(launcher)),
      pickPort_(std::move(pickPort)),
      lookupInterface_(std::move(lookupInterface)),
      resolveNodeHosts_(std::move(resolveNodeHosts)) {}

CoreState::~CoreState() {
  Stop();
}

Result<int> CoreState::StartBound(std::string_view profileJSON, std::string_view device,
                                  std::uint32_t mark) {
  if (device.empty()) return Failure("missing physical interface");
  // Checked before the lock is taken, since it touches no guarded state and need not hold up other
  // callers.
  if (auto fault = lookupInterface_(device)) return *fault;
  std::lock_guard lock(mu_);
  return startBoundLocked(profileJSON, device, mark);
}

// Two picks in a row can in principle meet the same port; the inbounds need two.
Result<int> CoreState::PickPort(int avoid) {
  // A failed pick is returned at once; only a clash with `avoid` is tried again, up to three
  // times. Passing 0 avoids nothing, as no real port is 0.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto port = pickPort_();
    if (!port || *port != avoid) return port;
  }
  return Failure("选择本地端口: 没有空闲端口");
}

Result<int> CoreState::startBoundLocked(std::string_view profileJSON, std::string_view device,
                                        std::uint32_t mark) {
  if (inst_) return Failure("引擎已在运行");
  auto profile = DecodeProfile(profileJSON);
  if (!profile) return profile.failure();

  auto socksPort = PickPort(0);
  if (!socksPort) return socksPort.failure();
  auto httpPort = PickPort(*socksPort);
  if (!httpPort) return httpPort.failure();

  auto document = BuildXrayDocument(*profile, *socksPort, *httpPort);
  if (!document) return document.failure();
  BindOutbounds(document.value(), device, mark);
  if (resolveNodeHosts_) {
    const auto hosts = NodeHostNames(*document);
    if (!hosts.empty()) PinNodeAddresses(document.value(), resolveNodeHosts_(hosts));
  }

  auto version = launcher_->Identify();
  if (!version) return version.failure();
  if (auto refused = CheckCoreSupports(*version, *document, profile->nodes)) return *refused;
  if (version->flavour == CoreFlavour::V2Ray && profile->mode == "global") {
    RouteHttpInNamesUnresolved(document.value());
  }

  int metricsPort = 0;
  if (SupportsMetricsListen(*version) && document->contains("observatory")) {
    auto port = PickPort(*httpPort);
    if (!port) return port.failure();
    metricsPort = *port;
    AddMetricsListener(document.value(), metricsPort);
  }

  counters_.Reset();
  mark_ = mark;
  CoreLaunch launch{DumpJson(*document), *socksPort, *httpPort, metricsPort};
  auto core = launcher_->Launch(launch);
  if (!core) return core.failure();

  inst_ = std::move(core).value();
  launch_ = std::move(launch);
  restarts_.Reset();
  lost_ = false;
  nodes_ = profile->nodes;
  selected_ = profile->selected.empty() ? "auto" : profile->selected;
  socksPort_ = *socksPort;
  httpPort_ = *httpPort;
  return socksPort_;
}

Fault CoreState::Stop() {
  std::lock_guard lock(mu_);
  // Cleared even when no core is left, which is how a lost state returns to idle.
  lost_ = false;
  if (!inst_) return std::nullopt;
  // The fault is kept and returned after clearing, so a failed close still leaves the state idle.
  Fault closed = inst_->Close();
  ClearLocked();
  return closed;
}

Fault CoreState::Rebind(std::string_view device) {
  std::lock_guard lock(mu_);
  if (!inst_) return Failure("没有正在运行的 Xray");
  auto document = nlohmann::json::parse(launch_.document, nullptr, false);
  if (document.is_discarded()) return Failure("Xray 配置无法读取");
  BindOutbounds(document, device, mark_);
  launch_.document = DumpJson(document);
  inst_->Close();
  inst_.reset();
  auto core = launcher_->Launch(launch_);
  if (!core) {
    ClearLocked();
    lost_ = true;
    return core.failure();
  }
  inst_ = std::move(core).value();
  return std::nullopt;
}

CoreHealth CoreState::Supervise(RestartBudget::TimePoint now) {
  std::lock_guard lock(mu_);
  if (!inst_) return lost_ ? CoreHealth::kLost : CoreHealth::kIdle;
  if (!inst_->Exited()) return CoreHealth::kRunning;
  inst_->Close();  // collects what is left of the ended process
  inst_.reset();
  // One launch is tried per call. If the budget is used up or the launch fails, control falls
  // through and the core is given up.
  if (restarts_.Allow(now)) {
    auto core = launcher_->Launch(launch_);
    if (core) {
      inst_ = std::move(core).value();
      return CoreHealth::kRestarted;
    }
  }
  // Clearing leaves lost_ alone, so setting it here makes later calls answer kLost rather than
  // kIdle.
  ClearLocked();
  lost_ = true;
  return CoreHealth::kLost;
}

// The caller holds mu_. The byte counts, the restart budget and lost_ are not touched.
void CoreState::ClearLocked() {
  inst_.reset();
  launch_ = {};
  nodes_.clear();
  selected_.clear();
  socksPort_ = 0;
  httpPort_ = 0;
}

bool CoreState::Running() const {
  std::lock_guard lock(mu_);
  return inst_ != nullptr;
}

int CoreState::HTTPPort() const {
  std::lock_guard lock(mu_);
  return httpPort_;
}

std::string CoreState::Traffic() const {
  std::lock_guard lock(mu_);
  if (!inst_) return TrafficText(0, 0);
  // Relaxed loads suffice because each count stands alone; the two may be from slightly different
  // moments.
  return TrafficText(counters_.up.load(std::memory_order_relaxed),
                     counters_.down.load(std::memory_order_relaxed));
}

// A fixed choice is reported as it is, without asking the core. With "auto", a failed observation
// gives an empty name and no delays. The lock is held while the core is asked, with a deadline of
// one second, so other calls may wait that long.
std::string CoreState::Observation() const {
  std::lock_guard lock(mu_);
  std::string current = selected_;
  std::map<std::string, std::int64_t> delays;
  if (inst_ && selected_ == "auto") {
    current.clear();
    if (auto statuses = inst_->Observe(kObservationDeadline)) {
      current = pickCurrent(*statuses, nodes_, delays);
    }
  }
  return ObservationText(current, delays);
}

}  // namespace tervane
