#include "desktop/network_windows_texts.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

namespace tervane {
namespace {

constexpr std::array<std::string_view, 4> kRoutePrefixes = {"0.0.0.0/1", "128.0.0.0/1", "::/1",
                                                            "8000::/1"};

// The firewall rule has a fixed name, so a leftover of a crashed run is replaced, not duplicated.
constexpr std::string_view kFirewallRuleName = "TervaneEngineInbound";

std::string AdapterScript(std::string_view rest) {
  return "New-NetIPAddress -InterfaceAlias 'TervaneTUN' " + std::string(rest);
}

}  // namespace

Command ps(std::string_view script) {
  return Command{"powershell.exe",
                 {"-NoProfile", "-NonInteractive", "-Command",
                  std::string(kPowerShellPrologue) + std::string(script)},
                 ""};
}

std::string QuotePowerShell(std::string_view value) {
  // U+2018, U+2019, U+201A and U+201B in UTF-8 share the first two bytes.
  std::string out = "'";
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\'') {
      out += "''";
      continue;
    }
    if (i + 2 < value.size() && value.compare(i, 2, "\xE2\x80") == 0) {
      const auto third = static_cast<unsigned char>(value[i + 2]);
      if (third >= 0x98 && third <= 0x9B) {
        const std::string_view quote = value.substr(i, 3);
        out += quote;
        out += quote;
        i += 2;
        continue;
      }
    }
    out += value[i];
  }
  out += "'";
  return out;
}

AdapterPlan WindowsAdapterPlan() {
  AdapterPlan plan;
  plan.settings = {
      ps(AdapterScript("-IPAddress '198.18.0.1' -PrefixLength 24 | Out-Null")),
      ps(AdapterScript("-IPAddress 'fdfe:7465:7276::1' -PrefixLength 64 | Out-Null")),
      ps("Set-NetIPInterface -InterfaceAlias 'TervaneTUN' -AutomaticMetric Disabled "
         "-InterfaceMetric 1"),
      ps("Set-DnsClientServerAddress -InterfaceAlias 'TervaneTUN' -ServerAddresses '198.18.0.2'"),
  };
  for (const auto prefix : kRoutePrefixes) {
    const std::string_view nextHop = prefix.find(':') == std::string_view::npos ? "0.0.0.0" : "::";
    plan.steps.push_back(Step{
        ps("New-NetRoute -InterfaceAlias 'TervaneTUN' -DestinationPrefix '" + std::string(prefix) +
           "' -NextHop '" + std::string(nextHop) +
           "' -RouteMetric 1 -PolicyStore ActiveStore | Out-Null"),
        ps("Remove-NetRoute -InterfaceAlias 'TervaneTUN' -DestinationPrefix '" +
           std::string(prefix) + "' -Confirm:$false"),
    });
  }
  return plan;
}

Command RouteIndexCommand() {
  return ps(
      "Find-NetRoute -RemoteIPAddress '1.1.1.1' | Select-Object -First 1 -ExpandProperty "
      "InterfaceIndex | ConvertTo-Json -Compress");
}

Command AdapterNameCommand(std::uint32_t index) {
  return ps("(Get-NetAdapter -InterfaceIndex " + std::to_string(index) + ").Name");
}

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

Step FirewallRuleStep(std::string_view programPath) {
  const std::string rule = "-Name '" + std::string(kFirewallRuleName) + "'";
  return Step{
      ps("Remove-NetFirewallRule " + rule + " -ErrorAction SilentlyContinue; New-NetFirewallRule " +
         rule + " -DisplayName 'Tervane engine' -Direction Inbound -Action Allow -Profile Any " +
         "-Program " + QuotePowerShell(programPath) + " | Out-Null"),
      ps("Remove-NetFirewallRule " + rule),
  };
}

}  // namespace tervane
