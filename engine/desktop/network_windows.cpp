// Windows network changes: PowerShell networking cmdlets, one process per command.
#include <windows.h>

#include <string>

#include "common/wide_text.h"
#include "desktop/network.h"
#include "desktop/network_windows_texts.h"

namespace tervane {
namespace {

// The engine's own program path as UTF-8.
Result<std::string> OwnProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return Failure("读取程序路径失败");
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return Narrow(path);
}

Result<std::string> ExecuteWithLimit(const Command& c) {
  return Execute(c);
}

}  // namespace

Network NewNetwork() {
  return Network(ExecuteWithLimit);
}

Result<std::string> PhysicalInterface() {
  return WindowsPhysicalInterface(ExecuteWithLimit);
}

Fault Network::Apply(std::string_view name) {
  if (name != kTunName) return Failure(std::string(kInvalidTunName));
  return Configure(WindowsAdapterPlan());
}

Fault Network::AllowListener() {
  const auto path = OwnProgramPath();
  if (!path) return path.failure();
  return Steps({FirewallRuleStep(*path)});
}

}  // namespace tervane
