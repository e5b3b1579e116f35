// Windows network changes: PowerShell networking cmdlets, one process per command.
#include <windows.h>

#include <string>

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
  const int size = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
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
