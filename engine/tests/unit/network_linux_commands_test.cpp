// The Linux network changes as argument vectors, the resolver file and the interface lookup.
#include "desktop/network_linux_commands.h"

#include <gtest/gtest.h>

#include "unit/network_script.h"

namespace tervane {
namespace {

using testing::Line;
using testing::ScriptedRunner;

// Line leaves out a command's Input, so tests that care about it have to check it separately.
std::vector<std::string> Lines(const std::vector<Command>& commands) {
  std::vector<std::string> out;
  for (const auto& c : commands) out.push_back(Line(c));
  return out;
}

// Covers the three parts of a plan: cleanup deletes rules that may be left over, settings prepare
// the adapter, and each step pairs a command with the one that undoes it.
TEST(NetworkLinuxCommands, PlanWithResolverFile) {
  const AdapterPlan plan =
      LinuxAdapterPlan({DnsSetup::Kind::ResolverFile, true, "nameserver 9.9.9.9\n"}, true);

  EXPECT_EQ(Lines(plan.cleanup), (std::vector<std::string>{
                                     "ip -4 rule del pref 29811 not fwmark 29814 table 29814",
                                     "ip -4 rule del pref 29810 table main suppress_prefixlength 0",
                                     "ip -6 rule del pref 29811 not fwmark 29814 table 29814",
                                     "ip -6 rule del pref 29810 table main suppress_prefixlength 0",
                                 }));
  // With nodad the kernel skips duplicate address detection, so the IPv6 address is usable without
  // that delay.
  EXPECT_EQ(Lines(plan.settings), (std::vector<std::string>{
                                      "ip -4 address add 198.18.0.1/24 dev TervaneTUN",
                                      "ip -6 address add fdfe:7465:7276::1/64 dev TervaneTUN nodad",
                                      "ip link set dev TervaneTUN mtu 1500 up",
                                  }));
  std::vector<std::string> ups;
  std::vector<std::string> downs;
  for (const auto& step : plan.steps) {
    ups.push_back(Line(step.Up));
    downs.push_back(Line(step.Down));
  }
  // Rules with a lower pref are looked up first. Rule 29810 consults the main table but ignores
  // its default route, so more specific routes such as the local network still win. Rule 29811
  // then sends packets without the mark 29814 to the adapter, while marked ones fall through to
  // the normal default route. The routes go in before the rules, so table 29814 is filled when the
  // first packet is sent there.
  EXPECT_EQ(ups, (std::vector<std::string>{
                     "tee /etc/resolv.conf",
                     "ip -4 route add default dev TervaneTUN table 29814",
                     "ip -6 route add default dev TervaneTUN table 29814",
                     "ip -4 rule add pref 29810 table main suppress_prefixlength 0",
                     "ip -4 rule add pref 29811 not fwmark 29814 table 29814",
                     "ip -6 rule add pref 29810 table main suppress_prefixlength 0",
                     "ip -6 rule add pref 29811 not fwmark 29814 table 29814",
                 }));
  // Listed in step order, so each entry undoes the one at the same index in ups.
  EXPECT_EQ(downs, (std::vector<std::string>{
                       "tee /etc/resolv.conf",
                       "ip -4 route del default dev TervaneTUN table 29814",
                       "ip -6 route del default dev TervaneTUN table 29814",
                       "ip -4 rule del pref 29810 table main suppress_prefixlength 0",
                       "ip -4 rule del pref 29811 not fwmark 29814 table 29814",
                       "ip -6 rule del pref 29810 table main suppress_prefixlength 0",
                       "ip -6 rule del pref 29811 not fwmark 29814 table 29814",
                   }));
  // tee writes its standard input to the file, so the content travels in Input: the new file on
  // the way up, the previous one on the way down. The ip commands take none.
  EXPECT_EQ(plan.steps[0].Up.Input, ResolverFileContent("nameserver 9.9.9.9\n"));
  EXPECT_EQ(plan.steps[0].Down.Input, "nameserver 9.9.9.9\n");
  for (std::size_t i = 1; i < plan.steps.size(); ++i) {
    EXPECT_TRUE(plan.steps[i].Up.Input.empty());
    EXPECT_TRUE(plan.steps[i].Down.Input.empty());
  }
}

// With systemd-resolved the name server is set on the link, which adds two settings to the usual
// three and drops the file step, leaving six steps of seven. The domain "~." routes lookups for
// all names to this link. When no resolver file existed before, undoing means removing ours, not
// writing an empty one.
TEST(NetworkLinuxCommands, PlanWithResolvedOrWithoutAResolverFile) {
  const AdapterPlan resolved = LinuxAdapterPlan({DnsSetup::Kind::Resolved, true, ""}, true);
  ASSERT_EQ(resolved.settings.size(), 5u);
  EXPECT_EQ(Line(resolved.settings[3]), "resolvectl dns TervaneTUN 198.18.0.2");
  EXPECT_EQ(Line(resolved.settings[4]), "resolvectl domain TervaneTUN ~.");
  ASSERT_EQ(resolved.steps.size(), 6u);
  EXPECT_EQ(resolved.steps[0].Up.Name, "ip");

  const AdapterPlan missing = LinuxAdapterPlan({DnsSetup::Kind::ResolverFile, false, ""}, true);
  ASSERT_EQ(missing.steps.size(), 7u);
  EXPECT_EQ(Line(missing.steps[0].Down), "rm -f /etc/resolv.conf");
}

TEST(NetworkLinuxCommands, Ipv6IsUsedOnlyWhereTheKernelHasItOn) {
  struct Case {
    const char* label;
    Ipv6Settings read;
    bool usable;
  };
  const std::nullopt_t none = std::nullopt;
  // The three values are those for all devices, for new devices and for the adapter itself, where
  // 1 means off. The adapter's own value decides if it can be read: 1, 1, 0 is usable. If it
  // cannot, the other two must both be 0. Text that is neither 0 nor 1 counts as off and does not
  // fall back to the defaults. A trailing newline makes no difference.
  const Case cases[] = {
      {"on everywhere", {"0\n", "0\n", "0\n"}, true},
      {"off for all devices", {"1\n", "1\n", "1\n"}, false},
      {"off by default for new devices", {"0\n", "1\n", "1\n"}, false},
      {"the adapter's own setting decides", {"1\n", "1\n", "0\n"}, true},
      {"adapter unreadable, defaults on", {"0", "0", none}, true},
      {"adapter unreadable, default off", {"0", "1", none}, false},
      {"adapter unreadable, all off", {"1", "0", none}, false},
      {"no IPv6 in the kernel", {none, none, none}, false},
      {"unexpected text", {"0", "0", "yes"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Ipv6Usable(c.read), c.usable) << c.label;
}

// The IPv6 address, route and rules all go, and the IPv4 commands keep their order.
TEST(NetworkLinuxCommands, PlanWithoutIpv6CarriesIpv4Only) {
  const AdapterPlan plan =
      LinuxAdapterPlan({DnsSetup::Kind::ResolverFile, true, "nameserver 9.9.9.9\n"}, false);
  EXPECT_EQ(Lines(plan.settings), (std::vector<std::string>{
                                      "ip -4 address add 198.18.0.1/24 dev TervaneTUN",
                                      "ip link set dev TervaneTUN mtu 1500 up",
                                  }));
  std::vector<std::string> ups;
  for (const auto& step : plan.steps) ups.push_back(Line(step.Up));
  EXPECT_EQ(ups, (std::vector<std::string>{
                     "tee /etc/resolv.conf",
                     "ip -4 route add default dev TervaneTUN table 29814",
                     "ip -4 rule add pref 29810 table main suppress_prefixlength 0",
                     "ip -4 rule add pref 29811 not fwmark 29814 table 29814",
                 }));
  // Rules an earlier run left behind while IPv6 was on still go.
  EXPECT_EQ(Lines(plan.cleanup), Lines(LinuxAdapterPlan({}, true).cleanup));
}

TEST(NetworkLinuxCommands, ResolverFileKeepsThePreviousContentExactly) {
  // The samples include an empty file, a missing final newline, CRLF and blank lines, because the
  // recovered text must match byte for byte.
  for (const std::string original :
       {"", "nameserver 10.0.0.1", "nameserver 10.0.0.1\n", "a\r\n\nsearch x\n\n", "#~ tricky\n",
        "\n", "中文 comment\nnameserver ::1\n"}) {
    const std::string written = ResolverFileContent(original);
    // The newlines on both sides make sure the entry stands on a line of its own, even after an
    // original without a final newline.
    EXPECT_NE(written.find("\nnameserver 198.18.0.2\n"), std::string::npos);
    // Also what a later connection reads back after a crash left our file in place.
    EXPECT_EQ(RecoverResolverOriginal(written), original) << original;
  }
  // Text that is not exactly a file of ours comes back unchanged. That includes our file with a
  // line appended and our file cut off after 40 bytes, so changes made by others are kept and not
  // stripped.
  for (const std::string& foreign : std::vector<std::string>{
           "", "nameserver 10.0.0.1\n", ResolverFileContent("x") + "nameserver 1.1.1.1\n",
           ResolverFileContent("x").substr(0, 40)}) {
    EXPECT_EQ(RecoverResolverOriginal(foreign), foreign) << foreign;
  }
}

TEST(NetworkLinuxCommands, RouteDevice) {
  struct Case {
    std::string output;
    bool ok;
    std::string want;
  };
  // An answer without a first array entry, such as "[]", empty output or a bare object, means no
  // interface was found. An entry whose dev is missing, empty or not a string is reported as an
  // empty name.
  const Case cases[] = {
      {R"([{"dst":"1.1.1.1","gateway":"10.0.0.1","dev":"eth0","prefsrc":"10.0.0.2","flags":[],)"
       R"("uid":0,"cache":[]}])",
       true, "eth0"},
      {"[{\"dst\":\"1.1.1.1\",\"dev\":\"wlp2s0\"}]\n", true, "wlp2s0"},
      {"[]", false, "未找到默认网络接口"},
      {"", false, "未找到默认网络接口"},
      {"{\"dev\":\"eth0\"}", false, "未找到默认网络接口"},
      {"[{\"dst\":\"1.1.1.1\"}]", false, "默认网络接口名称为空"},
      {"[{\"dev\":\"\"}]", false, "默认网络接口名称为空"},
      {"[{\"dev\":7}]", false, "默认网络接口名称为空"},
  };
  for (const auto& c : cases) {
    const auto dev = DecodeRouteDevice(c.output);
    EXPECT_EQ(dev.ok(), c.ok) << c.output;
    // want holds the device name for the rows that succeed and the failure text for the others.
    EXPECT_EQ(dev.ok() ? *dev : dev.failure().text(), c.want) << c.output;
  }
}

TEST(NetworkLinuxCommands, PhysicalInterfaceLookup) {
  ScriptedRunner runner;
  // Answers any command alike, so the comparison of ran below is what pins the one command the
  // lookup runs.
  runner.output = [](const std::string&) { return std::string(R"([{"dev":"veth0"}])"); };
  const auto found = LinuxPhysicalInterface(runner.executor());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, "veth0");
  EXPECT_EQ(runner.ran,
            (std::vector<Command>{Command{"ip", {"-j", "route", "get", "1.1.1.1"}, ""}}));

  // The kernel saying there is no route is "no interface"; other failures are passed on.
  const std::pair<std::string, std::string> failures[] = {
      {"ip: exit status 2: RTNETLINK answers: Network is unreachable", "未找到默认网络接口"},
      {"ip: start: No such file or directory: ", "ip: start: No such file or directory: "},
  };
  for (const auto& [failure, want] : failures) {
    const Executor failing = [&](const Command&) -> Result<std::string> {
      return Failure(failure);
    };
    const auto lookup = LinuxPhysicalInterface(failing);
    ASSERT_FALSE(lookup);
    EXPECT_EQ(lookup.failure().text(), want);
  }
}

TEST(NetworkLinuxCommands, DescribedFailuresNameTheCommand) {
  // The inner executor fails for more than one argument, so a single wrapper shows both paths. A
  // failure gains the command line as its prefix, without the input; a success keeps its output,
  // newline included.
  const Executor run = Described([](const Command& c) -> Result<std::string> {
    if (c.Args.size() > 1) return Failure("ip: exit status 2: RTNETLINK answers: File exists");
    return std::string("out\n");
  });
  const auto failed = run(Command{"ip", {"-6", "rule", "add"}, "ignored input"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.failure().text(),
            "ip -6 rule add: ip: exit status 2: RTNETLINK answers: File exists");
  const auto passed = run(Command{"ip", {"x"}, ""});
  ASSERT_TRUE(passed);
  EXPECT_EQ(*passed, "out\n");
}

}  // namespace
}  // namespace tervane
