// The PowerShell texts of the Windows network changes, exactly as Windows receives them.
#include "desktop/network_windows_texts.h"

#include <gtest/gtest.h>

#include "unit/network_script.h"

namespace tervane {
namespace {

using testing::ScriptedRunner;

// Spelled out here rather than taken from the header, so a change to the real prologue makes these
// tests fail. The first part makes the output UTF-8 without a byte order mark, which names such as
// 以太网 need; the second makes a cmdlet error end the script instead of letting it run on.
const std::string kPrologue =
    "[Console]::OutputEncoding=[System.Text.UTF8Encoding]::new($false); "
    "$ErrorActionPreference='Stop'; ";

TEST(NetworkWindowsTexts, PowerShellCommandForm) {
  EXPECT_EQ(PowerShellRun("Get-Thing"),
            (Command{"powershell.exe",
                     {"-NoProfile", "-NonInteractive", "-Command", kPrologue + "Get-Thing"},
                     ""}));
}

TEST(NetworkWindowsTexts, AdapterSettingsAndRouteSteps) {
  const AdapterPlan plan = WindowsAdapterPlan();
  EXPECT_TRUE(plan.cleanup.empty());
  const std::vector<std::string> settings = {
      "New-NetIPAddress -InterfaceAlias 'TervaneTUN' -IPAddress '198.18.0.1' -PrefixLength 24 | "
      "Out-Null",
      "New-NetIPAddress -InterfaceAlias 'TervaneTUN' -IPAddress 'fdfe:7465:7276::1' "
      "-PrefixLength 64 | Out-Null",
      "Set-NetIPInterface -InterfaceAlias 'TervaneTUN' -AutomaticMetric Disabled "
      "-InterfaceMetric 1",
      "Set-DnsClientServerAddress -InterfaceAlias 'TervaneTUN' -ServerAddresses '198.18.0.2'",
  };
  // Checked with ASSERT because the loop below indexes plan.settings by the expected length.
  ASSERT_EQ(plan.settings.size(), settings.size());
  for (std::size_t i = 0; i < settings.size(); ++i)
    EXPECT_EQ(plan.settings[i], PowerShellRun(settings[i]));

  // The two /1 routes of each family together cover its whole address space. They are more
  // specific than a default /0 route, so they win over it without replacing it. The unspecified
  // next hop means on-link.
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"0.0.0.0/1", "0.0.0.0"}, {"128.0.0.0/1", "0.0.0.0"}, {"::/1", "::"}, {"8000::/1", "::"}};
  ASSERT_EQ(plan.steps.size(), routes.size());
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const auto& [prefix, nextHop] = routes[i];
    EXPECT_EQ(plan.steps[i].Up,
              PowerShellRun("New-NetRoute -InterfaceAlias 'TervaneTUN' -DestinationPrefix '" +
                            prefix + "' -NextHop '" + nextHop +
                            "' -RouteMetric 1 -PolicyStore ActiveStore | Out-Null"));
    // The removal names the adapter and the prefix but no next hop, and -Confirm:$false keeps it
    // from waiting for an answer.
    EXPECT_EQ(plan.steps[i].Down,
              PowerShellRun("Remove-NetRoute -InterfaceAlias 'TervaneTUN' -DestinationPrefix '" +
                            prefix + "' -Confirm:$false"));
  }
}

// Output that is not a plain positive integer within range counts as no interface found. Zero,
// fractions, trailing letters, a quoted number and an array are all refused, and so is 4294967296,
// which is 2 to the power 32 and one more than 32 unsigned bits can hold.
TEST(NetworkWindowsTexts, PhysicalInterfaceNeedsAPositiveIntegerIndex) {
  for (const std::string output :
       {"0", "null", "", " \r\n", "-3", "1.5", "12abc", "\"7\"", "[12]", "4294967296"}) {
    ScriptedRunner runner;
    runner.output = [&](const std::string&) { return output; };
    const auto name = WindowsPhysicalInterface(runner.executor());
    ASSERT_FALSE(name) << output;
    EXPECT_EQ(name.failure().text(), "未找到默认网络接口") << output;
    // The name lookup must not run when there is no usable index.
    EXPECT_EQ(runner.ran, (std::vector<Command>{RouteIndexCommand()}));
  }
  // Only the first object is used, because Find-NetRoute can return several. ConvertTo-Json then
  // prints the bare number that the cases above try to upset.
  EXPECT_EQ(RouteIndexCommand(),
            PowerShellRun("Find-NetRoute -RemoteIPAddress '1.1.1.1' | Select-Object -First 1 "
                          "-ExpandProperty InterfaceIndex | ConvertTo-Json -Compress"));
}

TEST(NetworkWindowsTexts, PhysicalInterfaceLooksUpTheNameOfTheDecodedIndex) {
  struct Case {
    std::string nameOutput;
    bool ok;
    std::string want;
  };
  // Only the white space around a name is dropped: "以太网 2\r\n" keeps its inner space. A name with
  // nothing left is a failure of its own, with a different text from a missing index.
  const Case cases[] = {
      {"以太网 2\r\n", true, "以太网 2"},
      {"Wi-Fi", true, "Wi-Fi"},
      {" \r\n", false, "默认网络接口名称为空"},
      {"", false, "默认网络接口名称为空"},
  };
  for (const auto& c : cases) {
    ScriptedRunner runner;
    // Answers the two commands by their text. The index comes with white space on both sides, so
    // it must be decoded as 12 for the second command to match below.
    runner.output = [&](const std::string& line) {
      return line.find("Find-NetRoute") != std::string::npos ? std::string(" 12\r\n")
                                                             : c.nameOutput;
    };
    const auto name = WindowsPhysicalInterface(runner.executor());
    EXPECT_EQ(name.ok(), c.ok) << c.nameOutput;
    // `want` holds the name for the good cases and the failure text for the others.
    EXPECT_EQ(name.ok() ? *name : name.failure().text(), c.want);
    ASSERT_EQ(runner.ran.size(), 2u);
    EXPECT_EQ(runner.ran[1], PowerShellRun("(Get-NetAdapter -InterfaceIndex 12).Name"));
  }
}

TEST(NetworkWindowsTexts, PhysicalInterfaceReturnsRunFailuresUnchanged) {
  ScriptedRunner runner;
  // Only the second command fails. The index lookup succeeds with 3, which is why the expected
  // text contains the script for adapter 3.
  runner.fails = [](const std::string& line) { return line.find("Get-NetAdapter") != line.npos; };
  runner.output = [](const std::string&) { return std::string("3"); };
  const auto name = WindowsPhysicalInterface(runner.executor());
  ASSERT_FALSE(name);
  EXPECT_EQ(name.failure().text(), "powershell.exe: exit status 1: failed " +
                                       ScriptedRunner::Script(AdapterNameCommand(3)));
}

// Up removes the rule before creating it, so it can be repeated without leaving two.
// SilentlyContinue is needed there because the prologue would otherwise turn a missing rule into
// an error. The apostrophe in the path is doubled, O'Neil becoming O''Neil, since a single one
// would end the PowerShell string.
TEST(NetworkWindowsTexts, FirewallRuleForTheEngineProgram) {
  const Step step = FirewallRuleStep(R"(C:\Users\O'Neil\Tervane\tervane-engine.exe)");
  EXPECT_EQ(step.Up,
            PowerShellRun(
                "Remove-NetFirewallRule -Name 'TervaneEngineInbound' -ErrorAction "
                "SilentlyContinue; New-NetFirewallRule -Name 'TervaneEngineInbound' -DisplayName "
                "'Tervane engine' -Direction Inbound -Action Allow -Profile Any -Program "
                R"('C:\Users\O''Neil\Tervane\tervane-engine.exe' | Out-Null)"));
  EXPECT_EQ(step.Down, PowerShellRun("Remove-NetFirewallRule -Name 'TervaneEngineInbound'"));
}

}  // namespace
}  // namespace tervane
