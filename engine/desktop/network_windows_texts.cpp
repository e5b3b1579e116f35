#include "desktop/network_windows_texts.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

namespace tervane {
namespace {

// Two halves cover each address family. A /1 is more specific than the default route, so it wins
// without that route being replaced or having to be restored.
constexpr std::array<std::string_view, 4> kRoutePrefixes = {"0.0.0.0/1", "128.0.0.0/1", "::/1",
                                                            "8000::/1"};

// The firewall rule has a fixed name, so a leftover of a crashed run is replaced, not duplicated.
constexpr std::string_view kFirewallRuleName = "TervaneEngineInbound";

// The adapter's name as a PowerShell literal.
std::string Alias() {
  return QuotePowerShell(tun::kAdapter.name);
}

std::string AddressScript(const tun::AdapterNetwork& network) {
  return "New-NetIPAddress -InterfaceAlias " + Alias() + " -IPAddress " +
         QuotePowerShell(tun::AddressText(network.address)) + " -PrefixLength " +
         std::to_string(network.prefixLength) + " | Out-Null";
}

}  // namespace

Command PowerShellRun(std::string_view script) {
  return Command{"powershell.exe",
                 {"-NoProfile", "-NonInteractive", "-Command",
                  std::string(kPowerShellPrologue) + std::string(script)},
                 ""};
}

AdapterPlan WindowsAdapterPlan() {
  AdapterPlan plan;
  plan.settings = {
      PowerShellRun(AddressScript(tun::kAdapter.ipv4)),
      PowerShellRun(AddressScript(tun::kAdapter.ipv6)),
      PowerShellRun("Set-NetIPInterface -InterfaceAlias " + Alias() +
                    " -AutomaticMetric Disabled -InterfaceMetric 1"),
      PowerShellRun("Set-DnsClientServerAddress -InterfaceAlias " + Alias() + " -ServerAddresses " +
                    QuotePowerShell(tun::AddressText(tun::kAdapter.dns))),
  };
  for (const auto prefix : kRoutePrefixes) {
    const std::string_view nextHop = prefix.find(':') == std::string_view::npos ? "0.0.0.0" : "::";
    const std::string route =
        "-InterfaceAlias " + Alias() + " -DestinationPrefix '" + std::string(prefix) + "'";
    // ActiveStore keeps the route out of the persistent store, so it does not survive a restart
    // even if the undo never runs.
    plan.steps.push_back(Step{
        PowerShellRun("New-NetRoute " + route + " -NextHop '" + std::string(nextHop) +
                      "' -RouteMetric 1 -PolicyStore ActiveStore | Out-Null"),
        PowerShellRun("Remove-NetRoute " + route + " -Confirm:$false"),
    });
  }
  return plan;
}

Command RouteIndexCommand() {
  return PowerShellRun(
      "Find-NetRoute -RemoteIPAddress '1.1.1.1' | Select-Object -First 1 -ExpandProperty "
      "InterfaceIndex | ConvertTo-Json -Compress");
}

Command AdapterNameCommand(std::uint32_t index) {
  return PowerShellRun("(Get-NetAdapter -InterfaceIndex " + std::to_string(index) + ").Name");
}

// Parsing without exceptions turns bad text into a value that is not a number. So "12" gives 12,
// while empty output, "0", "-3" and "4294967296" all end in the failure.
Result<std::uint32_t> DecodeInterfaceIndex(std::string_view output) {
  const auto value = nlohmann::json::parse(TrimSpace(output), nullptr, false);
  if (value.is_number_unsigned()) {
    const auto index = value.get<std::uint64_t>();
    if (index > 0 && index <= std::numeric_limits<std::uint32_t>::max()) {
      return static_cast<std::uint32_t>(index);
    }
  }
  return Failure(std::string(kNoDefaultInterface));
}

// Two commands in sequence: the route gives an index, the index gives the name. Only a checked
// integer reaches the second script, and a failed command's own failure is returned unchanged.
Result<std::string> WindowsPhysicalInterface(const Executor& run) {
  const auto indexOutput = run(RouteIndexCommand());
  if (!indexOutput) return indexOutput.failure();
  const auto index = DecodeInterfaceIndex(*indexOutput);
  if (!index) return index.failure();
  const auto nameOutput = run(AdapterNameCommand(*index));
  if (!nameOutput) return nameOutput.failure();
  std::string name = TrimSpace(*nameOutput);
  if (name.empty()) return Failure(std::string(kEmptyInterfaceName));
  return name;
}

// Removing first makes Up repeatable; a missing rule is normal there, so that error is silenced.
// The program path is the one variable text and goes through QuotePowerShell.
Step FirewallRuleStep(std::string_view programPath) {
  const std::string rule = "-Name '" + std::string(kFirewallRuleName) + "'";
  return Step{
      PowerShellRun(
          "Remove-NetFirewallRule " + rule +
          " -ErrorAction SilentlyContinue; New-NetFirewallRule " + rule +
          " -DisplayName 'Tervane engine' -Direction Inbound -Action Allow -Profile Any " +
          "-Program " + QuotePowerShell(programPath) + " | Out-Null"),
      PowerShellRun("Remove-NetFirewallRule " + rule),
  };
}

bool IsWindowsUndo(const Command& down) {
  // The rule's removal names it only, not the program.
  if (down == FirewallRuleStep("").Down) return true;
  for (const auto& step : WindowsAdapterPlan().steps) {
    if (step.Down == down) return true;
  }
  return false;
}

}  // namespace tervane
