// The Linux network changes for real, inside a network namespace of the test's own: a veth link to
// a second namespace with the default route, a TUN named TervaneTUN, and the resolver file of a
// private mount namespace. The machine's own namespaces are never changed.
#include <gtest/gtest.h>

#if defined(__linux__)

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "desktop/network.h"
#include "desktop/network_linux_commands.h"
#include "desktop/network_undo.h"
#include "desktop/undo_file.h"
#include "desktop/undo_log.h"
#include "prerequisite.h"

namespace tervane {
namespace {

using nlohmann::json;

// An unreadable file gives an empty string rather than an error, so a missing file and an empty
// one look the same to callers.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Starts `ip` in the calling thread's network namespace: the test's client within InsideNamespace,
// the machine's elsewhere, unless the arguments begin with `-n` and a namespace.
Result<std::string> Run(std::vector<std::string> args) {
  return Execute(Command{"ip", std::move(args), ""});
}

// What this machine lacks for the test, or empty when it can run.
std::string MissingPrerequisite() {
  if (::geteuid() != 0) return "needs root for network namespaces and TUN devices";
  if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "needs /dev/net/tun";
  return "";
}

// Two fresh namespaces joined by a veth pair: "client" (where the engine's changes go) with its
// default route through "peer". Both are removed when this ends, also after a failure.
class TestNamespaces {
 public:
  TestNamespaces() {
    std::random_device random;
    std::ostringstream suffix;
    // std::hex covers the process id too: id 4660 gives "1234-", then up to six random hex digits.
    // The random part keeps runs with a reused process id apart.
    suffix << std::hex << ::getpid() << "-" << (random() & 0xFFFFFF);
    client = "tervane-netcfg-" + suffix.str();
    peer = "tervane-netpeer-" + suffix.str();
  }
  // Results are ignored because a namespace may not exist, for instance when Create stopped early.
  ~TestNamespaces() {
    (void)Run({"netns", "del", client});
    (void)Run({"netns", "del", peer});
  }
  TestNamespaces(const TestNamespaces&) = delete;
  TestNamespaces& operator=(const TestNamespaces&) = delete;

  Fault Create() const {
    const std::vector<std::vector<std::string>> commands = {
        {"netns", "add", client},
        {"netns", "add", peer},
        {"-n", client, "link", "add", "veth0", "type", "veth", "peer", "name", "veth1", "netns",
         peer},
        {"-n", client, "link", "set", "lo", "up"},
        {"-n", client, "address", "add", "10.77.0.2/24", "dev", "veth0"},
        {"-n", client, "link", "set", "veth0", "up"},
        {"-n", peer, "address", "add", "10.77.0.1/24", "dev", "veth1"},
        {"-n", peer, "link", "set", "veth1", "up"},
        {"-n", client, "route", "add", "default", "via", "10.77.0.1"},
    };
    for (const auto& args : commands) {
      // The first failure ends the setup; whatever exists by then is left to the destructor.
      if (auto result = Run(args); !result) return result.failure();
    }
    return std::nullopt;
  }

  std::string client;
  std::string peer;
};

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Runs `body` on a thread that has its own mount namespace, with `resolverFile` bind-mounted over
// /etc/resolv.conf, and that has entered the network namespace `ns`. Programs it starts inherit
// both. The thread checks each step and runs nothing if any fails.
void InsideNamespace(const std::string& ns, const std::string& resolverFile,
                     const std::function<void()>& body) {
  // unshare(CLONE_NEWNS) and setns act on the calling thread alone, so a separate thread keeps the
  // test's main thread in the machine's namespaces and nothing has to be switched back.
  std::thread worker([&] {
    if (::unshare(CLONE_NEWNS) != 0) {
      ADD_FAILURE() << "unshare(CLONE_NEWNS): " << std::strerror(errno);
      return;
    }
    // Private first, so that the bind mount below cannot propagate to the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      ADD_FAILURE() << "making / private: " << std::strerror(errno);
      return;
    }
    // From here on, a write in place to /etc/resolv.conf lands in `resolverFile`, so a test can
    // check the engine's edit by reading that file under its own path.
    if (::mount(resolverFile.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
      ADD_FAILURE() << "bind mount over /etc/resolv.conf: " << std::strerror(errno);
      return;
    }
    const std::string nsPath = "/run/netns/" + ns;
    const int fd = ::open(nsPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
      ADD_FAILURE() << "entering " << nsPath << ": " << std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return;
    }
    ::close(fd);
    // Two paths to the same namespace show the same inode number. It has to be thread-self:
    // /proc/self would show the main thread, which setns did not move.
    if (InodeOf("/proc/thread-self/ns/net") != InodeOf(nsPath)) {
      ADD_FAILURE() << "the thread is not in " << ns;
      return;
    }
    // A failing ASSERT_* in `body` returns from `body` only; the test function carries on after
    // InsideNamespace.
    body();
  });
  // Joining at once keeps the arguments and everything `body` captured by reference alive while
  // the thread uses them.
  worker.join();
}

// Opens the TUN device TervaneTUN in the calling thread's network namespace; it disappears when
// the descriptor closes, as the engine's adapter does.
int OpenTun() {
  const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  // The request is zeroed and at most 15 of the 16 name bytes are written, so a terminating zero
  // remains.
  std::strncpy(request.ifr_name, "TervaneTUN", IFNAMSIZ - 1);
  if (::ioctl(fd, TUNSETIFF, &request) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Runs `ip` with JSON output. A failed command and an empty listing both come back as an empty
// array, so callers can loop over the result without checking it.
json IpJson(std::vector<std::string> args) {
  args.insert(args.begin(), "-j");
  const auto output = Run(args);
  if (!output) return json::array();  // an absent routing table lists nothing
  // With exceptions off, text that is not JSON, including empty output, gives a discarded value
  // instead of throwing.
  auto parsed = json::parse(*output, nullptr, false);
  return parsed.is_discarded() ? json::array() : parsed;
}

// The engine's rules of one family, as "priority: rule" texts.
std::vector<std::string> OwnRules(const std::string& family) {
  std::vector<std::string> rules;
  for (const auto& rule : IpJson({family, "rule", "show"})) {
    const auto priority = rule.value("priority", 0);
    // Other rules, such as the kernel's own at 0, 32766 and 32767, are skipped.
    if (priority != 29810 && priority != 29811) continue;
    // Builds a compact text for comparison: priority 29811 with a "not" key, fwmark "0x7476" and
    // table "29814" becomes "29811: not fwmark 0x7476 table 29814". For "not" only the presence of
    // the key counts.
    std::string text = std::to_string(priority) + ":";
    if (rule.contains("not")) text += " not";
    if (rule.contains("fwmark")) text += " fwmark " + rule["fwmark"].get<std::string>();
    text += " table " + rule.value("table", "");
    if (rule.contains("suppress_prefixlen")) {
      text += " suppress " + std::to_string(rule["suppress_prefixlen"].get<int>());
    }
    rules.push_back(text);
  }
  return rules;
}

// The routes in table 29814 as "destination dev device"; a table that does not exist gives an
// empty list.
std::vector<std::string> TableRoutes(const std::string& family) {
  std::vector<std::string> routes;
  for (const auto& route : IpJson({family, "route", "show", "table", "29814"})) {
    routes.push_back(route.value("dst", "") + " dev " + route.value("dev", ""));
  }
  return routes;
}

// Asks the kernel which device it would choose, with the policy rules applied and no packet sent,
// so the peer needs no onward connection. The result is empty when there is no route.
std::string DeviceFor(std::vector<std::string> routeGetArgs) {
  routeGetArgs.insert(routeGetArgs.begin(), {"route", "get"});
  const auto routes = IpJson(routeGetArgs);
  return routes.empty() ? "" : routes[0].value("dev", "");
}

// Has to be called inside InsideNamespace, since the rules, routes and device it asks for are
// those of the calling thread's namespace.
void ExpectNothingOfOurs(const std::string& originalResolver, const std::string& resolverFile) {
  EXPECT_TRUE(OwnRules("-4").empty());
  EXPECT_TRUE(OwnRules("-6").empty());
  EXPECT_TRUE(TableRoutes("-4").empty());
  EXPECT_TRUE(TableRoutes("-6").empty());
  EXPECT_EQ(DeviceFor({"1.1.1.1"}), "veth0");
  EXPECT_EQ(ReadFile(resolverFile), originalResolver);
}

// What the engine would change in the machine's own namespace, read only.
std::string MachineState() {
  std::string state;
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"-j", "-4", "rule", "show"},
                                             {"-j", "-6", "rule", "show"},
                                             {"-j", "-4", "route", "show", "table", "29814"},
                                             {"-j", "-6", "route", "show", "table", "29814"}}) {
    const auto output = Run(args);
    // A failing command adds its error text, so a table 29814 that appears where there was none
    // still changes the state.
    state += output ? *output : output.failure().text();
  }
  return state + ReadFile("/etc/resolv.conf");
}

class NetworkLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    TERVANE_REQUIRE(MissingPrerequisite());
    // Taken before anything is created, so that TearDown's comparison covers the setup as well as
    // the test.
    machineBefore_ = MachineState();
    const auto created = namespaces_.Create();
    ASSERT_FALSE(created) << created->text();
    resolverFile_ =
        (std::filesystem::temp_directory_path() / (namespaces_.client + ".resolv")).string();
    WriteFile(resolverFile_, kOriginalResolver);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early; an empty field marks a step that was not
    // reached.
    if (!resolverFile_.empty()) std::filesystem::remove(resolverFile_);
    if (!machineBefore_.empty()) {
      EXPECT_EQ(MachineState(), machineBefore_) << "the machine's own namespace changed";
    }
  }

  // No final line feed and a comment: both must come back byte for byte.
  const std::string kOriginalResolver = "# test resolver\nnameserver 10.77.0.1\noptions ndots:1";
  TestNamespaces namespaces_;
  std::string resolverFile_;
  std::string machineBefore_;
};

TEST_F(NetworkLinux, ApplyPointsUnmarkedTrafficAtTheTunAndRestoreRemovesEverything) {
  InsideNamespace(namespaces_.client, resolverFile_, [&] {
    const int tun = OpenTun();
    ASSERT_GE(tun, 0) << std::strerror(errno);

    // Asked before Apply, while the default route through veth0 is the only one.
    const auto physical = PhysicalInterface();
    ASSERT_TRUE(physical) << physical.failure().text();
    EXPECT_EQ(*physical, "veth0");

    Network network = NewNetwork();
    const Fault applied = network.Apply("TervaneTUN");
    ASSERT_FALSE(applied) << applied->text();

    const auto links = IpJson({"address", "show", "dev", "TervaneTUN"});
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].value("mtu", 0), 1500);
    // Searched with its quotes, so that a flag such as "LOWER_UP" does not match.
    EXPECT_NE(links[0].dump().find("\"UP\""), std::string::npos);
    std::vector<std::string> addresses;
    for (const auto& address : links[0]["addr_info"]) {
      // Leaves out the link-local address the kernel may add to an IPv6 device by itself.
      if (address.value("scope", "") == "global") {
        addresses.push_back(address.value("local", "") + "/" +
                            std::to_string(address.value("prefixlen", 0)));
      }
    }
    EXPECT_EQ(addresses, (std::vector<std::string>{"198.18.0.1/24", "fdfe:7465:7276::1/64"}));

    for (const std::string family : {"-4", "-6"}) {
      // Rule 29810 uses the main table but ignores its routes of prefix length 0, the default
      // route. Rule 29811 then sends whatever lacks the mark 0x7476, which is 29814 in decimal, to
      // the engine's table.
      EXPECT_EQ(OwnRules(family),
                (std::vector<std::string>{"29810: table main suppress 0",
                                          "29811: not fwmark 0x7476 table 29814"}))
          << family;
      EXPECT_EQ(TableRoutes(family), (std::vector<std::string>{"default dev TervaneTUN"}))
          << family;
    }
    // Unmarked traffic enters the TUN, the core's marked traffic and the local network do not.
    EXPECT_EQ(DeviceFor({"1.1.1.1"}), "TervaneTUN");
    EXPECT_EQ(DeviceFor({"1.1.1.1", "mark", "29814"}), "veth0");
    EXPECT_EQ(DeviceFor({"10.77.0.1"}), "veth0");
    EXPECT_EQ(DeviceFor({"2001:db8::1"}), "TervaneTUN");

    const std::string resolver = ReadFile(resolverFile_);
    EXPECT_EQ(resolver, ResolverFileContent(kOriginalResolver));
    // The surrounding line feeds make sure the address stands on a line of its own, independent of
    // what ResolverFileContent returns.
    EXPECT_NE(resolver.find("\nnameserver 198.18.0.2\n"), std::string::npos);

    // The TUN stays open until after the checks, so its routes are gone because Restore removed
    // them and not because the device vanished.
    const Fault restored = network.Restore();
    ASSERT_FALSE(restored) << restored->text();
    EXPECT_TRUE(network.undo().empty());
    ExpectNothingOfOurs(kOriginalResolver, resolverFile_);
    ::close(tun);
  });
}

TEST_F(NetworkLinux, CommandFailingMidwayLeavesNothingBehindAndSaysWhichFailed) {
  InsideNamespace(namespaces_.client, resolverFile_, [&] {
    const int tun = OpenTun();
    ASSERT_GE(tun, 0) << std::strerror(errno);

    // The mark is decimal here because this is the command as the engine writes it; `ip rule show`
    // prints the same value as 0x7476.
    const std::string failing = "ip -6 rule add pref 29811 not fwmark 29814 table 29814";
    Network network = NewNetwork();
    // A copy of the real executor, taken before the replacement below, which would otherwise call
    // itself. All commands except the failing one really run, so there are real changes to roll
    // back.
    const Executor real = network.Run;
    network.Run = [&](const Command& c) -> Result<std::string> {
      if (CommandLineText(c) == failing)
        return Wrap(failing, Failure("ip: exit status 2: refused"));
      return real(c);
    };
    const Fault applied = network.Apply("TervaneTUN");

    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->text(), failing + ": ip: exit status 2: refused");
    // Restore is not called in this test: Apply itself has to undo its earlier steps before it
    // returns the failure.
    EXPECT_TRUE(network.undo().empty());
    ExpectNothingOfOurs(kOriginalResolver, resolverFile_);
    ::close(tun);
  });
}

TEST_F(NetworkLinux, LeftoversOfACrashedRunDoNotBlockTheNextOne) {
  InsideNamespace(namespaces_.client, resolverFile_, [&] {
    int tun = OpenTun();
    ASSERT_GE(tun, 0) << std::strerror(errno);
    // A run that kept no undo log on disk (or whose log was lost).
    Network crashed(NewNetwork().Run);
    ASSERT_FALSE(crashed.Apply("TervaneTUN"));
    ::close(tun);  // the engine died: the adapter went, its rules and resolver file stayed

    tun = OpenTun();
    ASSERT_GE(tun, 0) << std::strerror(errno);
    Network next = NewNetwork();
    const Fault applied = next.Apply("TervaneTUN");
    ASSERT_FALSE(applied) << applied->text();
    EXPECT_EQ(OwnRules("-4").size(), 2u);
    const Fault restored = next.Restore();
    ASSERT_FALSE(restored) << restored->text();
    ExpectNothingOfOurs(kOriginalResolver, resolverFile_);
    ::close(tun);
  });
}

// Global addresses of TervaneTUN as "address/prefix".
std::vector<std::string> TunAddresses() {
  std::vector<std::string> addresses;
  // A missing device lists nothing, so the result is then empty.
  for (const auto& link : IpJson({"address", "show", "dev", "TervaneTUN"})) {
    for (const auto& address : link["addr_info"]) {
      if (address.value("scope", "") == "global") {
        addresses.push_back(address.value("local", "") + "/" +
                            std::to_string(address.value("prefixlen", 0)));
      }
    }
  }
  return addresses;
}

TEST_F(NetworkLinux, WithIpv6DisabledOnlyIpv4IsChangedAndRestored) {
  struct Case {
    const char* label;
    std::vector<std::string> settings;  // written in this order before the adapter is created
  };
  // Both cases use the same client namespace, so the second has to switch IPv6 back on first.
  // Writing `all` also sets `default`, so the reverse order would undo the setting under test.
  const Case cases[] = {
      {"disabled for all devices", {"net.ipv6.conf.all.disable_ipv6=1"}},
      {"disabled for new devices",
       {"net.ipv6.conf.all.disable_ipv6=0", "net.ipv6.conf.default.disable_ipv6=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& setting : c.settings) {
      // The qualified name is needed because the fixture's base class ::testing::Test has a member
      // Run that hides the function. `ip netns exec` makes sysctl act on the client's settings,
      // not the machine's.
      const auto set =
          tervane::Run({"netns", "exec", namespaces_.client, "sysctl", "-q", "-w", setting});
      ASSERT_TRUE(set) << set.failure().text();
    }
    InsideNamespace(namespaces_.client, resolverFile_, [&] {
      const int tun = OpenTun();
      ASSERT_GE(tun, 0) << std::strerror(errno);
      Network network = NewNetwork();
      const Fault applied = network.Apply("TervaneTUN");
      ASSERT_FALSE(applied) << applied->text();

      EXPECT_EQ(TunAddresses(), std::vector<std::string>{"198.18.0.1/24"});
      EXPECT_EQ(OwnRules("-4"), (std::vector<std::string>{"29810: table main suppress 0",
                                                          "29811: not fwmark 0x7476 table 29814"}));
      EXPECT_EQ(TableRoutes("-4"), std::vector<std::string>{"default dev TervaneTUN"});
      // Apply has to succeed without any IPv6 rule or route, rather than fail on commands the
      // kernel would refuse.
      EXPECT_EQ(OwnRules("-6"), std::vector<std::string>{});
      EXPECT_EQ(TableRoutes("-6"), std::vector<std::string>{});
      EXPECT_EQ(DeviceFor({"1.1.1.1"}), "TervaneTUN");
      EXPECT_EQ(DeviceFor({"1.1.1.1", "mark", "29814"}), "veth0");

      const Fault restored = network.Restore();
      ASSERT_FALSE(restored) << restored->text();
      ExpectNothingOfOurs(kOriginalResolver, resolverFile_);
      ::close(tun);
    });
  }
}

// The undo log of the calling thread's namespace.
std::string UndoLogHere() {
  return std::string(kUndoFolder) + "/" + UndoFileName(InodeOf("/proc/thread-self/ns/net"));
}

TEST_F(NetworkLinux, TheUndoLogIsOnDiskWhileConnectedAndTheNextEngineReplaysADeadOnesLog) {
  InsideNamespace(namespaces_.client, resolverFile_, [&] {
    const std::string log = UndoLogHere();
    int tun = OpenTun();
    ASSERT_GE(tun, 0) << std::strerror(errno);

    // A clean connection leaves no log behind.
    auto live = std::make_unique<Network>(NewNetwork());
    {
      const Fault applied = live->Apply("TervaneTUN");
      ASSERT_FALSE(applied) << applied->text();
    }
    EXPECT_TRUE(std::filesystem::exists(log));
    ASSERT_FALSE(live->Restore());
    EXPECT_FALSE(std::filesystem::exists(log));
    ::close(tun);

    tun = OpenTun();
    ASSERT_GE(tun, 0) << std::strerror(errno);
    live = std::make_unique<Network>(NewNetwork());
    {
      const Fault applied = live->Apply("TervaneTUN");
      ASSERT_FALSE(applied) << applied->text();
    }
    struct stat info {};
    ASSERT_EQ(::stat(log.c_str(), &info), 0) << log;
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, 0u);
    const auto recorded = DecodeUndoLog(ReadFile(log));
    ASSERT_TRUE(recorded) << recorded.failure().text();
    EXPECT_EQ(*recorded, live->undo());

    // A running engine's log is left alone.
    const Fault whileLive = ReplayLeftoverUndo();
    EXPECT_FALSE(whileLive) << whileLive->text();
    EXPECT_EQ(OwnRules("-4").size(), 2u);
    EXPECT_EQ(ReadFile(resolverFile_), ResolverFileContent(kOriginalResolver));
    EXPECT_TRUE(std::filesystem::exists(log));

    // The engine dies: its adapter goes, its rules, resolver file and log stay.
    ::close(tun);
    live.reset();
    EXPECT_EQ(OwnRules("-4").size(), 2u);
    const Fault replayed = ReplayLeftoverUndo();
    EXPECT_FALSE(replayed) << replayed->text();
    ExpectNothingOfOurs(kOriginalResolver, resolverFile_);
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_FALSE(ReplayLeftoverUndo());
  });
}

TEST_F(NetworkLinux, AStaleLogWhoseChangesAreGoneIsRemovedWithoutTouchingAnything) {
  InsideNamespace(namespaces_.client, resolverFile_, [&] {
    // The log of a connection made when the resolver file held something else; the file has
    // been rewritten since, and the rules and routes are gone.
    std::vector<Command> downs;
    for (const auto& step :
         LinuxAdapterPlan({DnsSetup::Kind::ResolverFile, true, "nameserver 10.99.0.1\n"}, true)
             .steps) {
      downs.push_back(step.Down);
    }
    std::filesystem::create_directories(std::string(kUndoFolder));
    const std::string log = UndoLogHere();
    WriteFile(log, EncodeUndoLog(downs));
    ::chmod(log.c_str(), 0600);

    const Fault replayed = ReplayLeftoverUndo();
    EXPECT_FALSE(replayed) << replayed->text();
    ExpectNothingOfOurs(kOriginalResolver, resolverFile_);
    EXPECT_FALSE(std::filesystem::exists(log));
  });
}

TEST_F(NetworkLinux, AResolverFileLeftWithoutALogIsPutBackOnlyWhileNoEngineHasALog) {
  // While any engine has a log (here one of the peer namespace's), the file may be that engine's.
  const std::string foreign =
      std::string(kUndoFolder) + "/" + UndoFileName(InodeOf("/run/netns/" + namespaces_.peer));
  std::filesystem::create_directories(std::string(kUndoFolder));
  WriteFile(foreign, EncodeUndoLog({}));
  ::chmod(foreign.c_str(), 0600);
  InsideNamespace(namespaces_.client, resolverFile_, [&] {
    // What a reboot leaves: the resolver file of a connection, neither rules nor log.
    WriteFile(resolverFile_, ResolverFileContent(kOriginalResolver));
    EXPECT_FALSE(ReplayLeftoverUndo());
    EXPECT_EQ(ReadFile(resolverFile_), ResolverFileContent(kOriginalResolver));
  });
  std::filesystem::remove(foreign);

  InsideNamespace(namespaces_.client, resolverFile_, [&] {
    const Fault restored = RestoreUnloggedChanges();
    EXPECT_FALSE(restored) << restored->text();
    EXPECT_EQ(ReadFile(resolverFile_), kOriginalResolver);
    // A file that is not ours is kept as it is.
    WriteFile(resolverFile_, "nameserver 10.77.0.9\n");
    EXPECT_FALSE(RestoreUnloggedChanges());
    EXPECT_EQ(ReadFile(resolverFile_), "nameserver 10.77.0.9\n");
  });
}

}  // namespace
}  // namespace tervane

#endif
