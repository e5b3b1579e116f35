// The proxy core as the engine sees it: something that starts from a configuration document,
// reports its prober's findings, and is closed again. The real one is an external Xray-compatible
// program run as a child process (process_core.h); unit tests use small doubles.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "core/core_flavour.h"

namespace tervane {

// One outbound as the core's prober last saw it.
struct OutboundStatus {
  std::string tag;
  bool alive = false;
  std::int64_t delayMs = 0;

  bool operator==(const OutboundStatus&) const = default;
};

// A running core.
class ProxyCore {
 public:
  virtual ~ProxyCore() = default;
  // Ends the core and releases what it holds; closing twice does nothing the second time.
  virtual Fault Close() = 0;
  // True once the core has ended by itself (a crash, a kill from outside); never blocks.
  virtual bool Exited() = 0;
  // The prober's latest statuses, or nothing when the core has no prober or did not answer
  // within `deadline`.
  virtual std::optional<std::vector<OutboundStatus>> Observe(
      std::chrono::milliseconds deadline) = 0;
};

// What a core is started with.
struct CoreLaunch {
  std::string document;  // the configuration document as JSON text
  int socksPort = 0;
  int httpPort = 0;
  int metricsPort = 0;  // 0 when the document has no metrics listener
};

// Finds and starts cores. Failures already carry their "加载 Xray 配置: ", "创建 Xray: " or
// "启动 Xray: " prefix.
class ProxyCoreLauncher {
 public:
  virtual ~ProxyCoreLauncher() = default;
  // The flavour and version of the core that Launch would start.
  virtual Result<CoreVersion> Identify() = 0;
  // Starts a core and waits until both inbound ports accept connections.
  virtual Result<std::unique_ptr<ProxyCore>> Launch(const CoreLaunch& launch) = 0;
};

}  // namespace tervane
