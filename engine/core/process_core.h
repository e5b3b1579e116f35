// The proxy core as an external program (Xray or V2Ray) run as a child process of the engine:
// the document goes to its standard input (the engine writes no file), and it counts as started
// once both inbound ports accept connections.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/proxy_core.h"

namespace tervane {

inline constexpr std::chrono::seconds kCoreReadyDeadline{10};
inline constexpr std::chrono::seconds kCoreStopGrace{2};

class ProcessCoreLauncher final : public ProxyCoreLauncher {
 public:
  using Locator = std::function<Result<std::filesystem::path>()>;

  // `locate` finds the core program; by default the engine's own search (core_lookup.h).
  explicit ProcessCoreLauncher(Locator locate = {});

  Result<CoreVersion> Identify() override;
  Result<std::unique_ptr<ProxyCore>> Launch(const CoreLaunch& launch) override;

 private:
  Locator locate_;
  std::filesystem::path program_;
  std::filesystem::file_time_type programTime_{};  // the version is asked again when these change
  std::uintmax_t programSize_ = 0;
  CoreVersion version_;
  std::string banner_;  // the version output, left out of failure texts
};

}  // namespace tervane
