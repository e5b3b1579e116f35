// The PowerShell texts of the Windows network changes. Platform-neutral so that they are checked
// on every platform; network_windows.cpp runs them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "desktop/network.h"
#include "powershell/powershell_text.h"

namespace tervane {

// A PowerShell run of one script, after kPowerShellPrologue.
Command PowerShellRun(std::string_view script);

// The four adapter settings and the four route steps for the adapter tun::kAdapter.
AdapterPlan WindowsAdapterPlan();

// Lookup of the interface index that carries traffic to 1.1.1.1, as compact JSON.
Command RouteIndexCommand();
// Lookup of the adapter name for a decoded interface index.
Command AdapterNameCommand(std::uint32_t index);
// The index printed by RouteIndexCommand; fails with kNoDefaultInterface unless it is a positive
// JSON integer.
Result<std::uint32_t> DecodeInterfaceIndex(std::string_view output);
// The whole lookup over an executor.
Result<std::string> WindowsPhysicalInterface(const Executor& run);

// Allows inbound connections to the given program (the engine itself) while connected.
Step FirewallRuleStep(std::string_view programPath);

// Whether `down` is one of the undo commands of WindowsAdapterPlan and FirewallRuleStep, the only
// commands a dead engine's log may run.
bool IsWindowsUndo(const Command& down);

}  // namespace tervane
