// The core state's own logic, with an in-memory core; the real child-process core is exercised
// against Debian's v2ray in the integration tests.
#include "core/core_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/profile.h"
#include "config/xray_config.h"

namespace tervane {
namespace {

using nlohmann::json;

// The test's side of both fakes. CoreState owns the launcher and the cores it launches, so a test
// scripts their answers here before a call and reads the counts here after it. The fakes keep a
// reference, so a Record has to outlive the state built on it; the fixture holds it as a member
// while each state is a local of its test.
struct Record {
  CoreVersion version{CoreFlavour::V2Ray, 4, 34, 0};
  std::optional<Failure> identifyFailure;
  std::optional<Failure> launchFailure;
  std::vector<CoreLaunch> launches;
  std::optional<std::vector<OutboundStatus>> statuses;
  int observeCalls = 0;
  Fault closeFault;
  int closes = 0;
  bool exited = false;  // the latest core has ended by itself
};

// Cores launched one after another share the same Record, so closes adds up over all of them and
// exited speaks for the latest.
class FakeCore final : public ProxyCore {
 public:
  explicit FakeCore(Record& record) : record_(record) {}
  Fault Close() override {
    ++record_.closes;
    return record_.closeFault;
  }
  bool Exited() override { return record_.exited; }
  // Returns at once whatever the time limit, so no test waits for a prober.
  std::optional<std::vector<OutboundStatus>> Observe(std::chrono::milliseconds) override {
    ++record_.observeCalls;
    return record_.statuses;
  }

 private:
  Record& record_;
};

class FakeLauncher final : public ProxyCoreLauncher {
 public:
  explicit FakeLauncher(Record& record) : record_(record) {}
  Result<CoreVersion> Identify() override {
    if (record_.identifyFailure) return *record_.identifyFailure;
    return record_.version;
  }
  Result<std::unique_ptr<ProxyCore>> Launch(const CoreLaunch& launch) override {
    // Recorded before the failure is looked at, so a refused launch is counted too.
    record_.launches.push_back(launch);
    if (record_.launchFailure) return *record_.launchFailure;
    // The new core starts out alive. Left at true, the flag would make the next Supervise take the
    // replacement for dead as well.
    record_.exited = false;
    return std::unique_ptr<ProxyCore>(new FakeCore(record_));
  }

 private:
  Record& record_;
};

class CoreStateTest : public testing::Test {
 protected:
  // Ports 20000, 20000, 20001, ...: the repeat must not end up as both inbounds.
  CoreState MakeState() {
    // Successive calls to the port source evaluate nextPort_++ - 1 as -1, 0, 1, which max turns
    // into 0, 0, 1, hence 20000 twice and then 20001. The counter belongs to the fixture, so a
    // later state in the same test carries on from where it stands.
    return CoreState(
        std::make_unique<FakeLauncher>(record_),
        [this]() -> Result<int> { return 20000 + std::max(0, nextPort_++ - 1); },
        [](std::string_view name) -> Fault {
          if (name == "eth0") return std::nullopt;
          return Failure("No such device");
        });
  }

  // Builds a profile with nodes a and b, in that order. The order matters to the observation test,
  // where the statuses of node-0 and node-1 are reported under the ids a and b.
  static std::string Profile(const std::string& mode, const std::string& selected,
                             const json& extraNode = nullptr) {
    json nodes = {{{"id", "a"},
                   {"name", "甲"},
                   {"type", "trojan"},
                   {"server", "a.example"},
                   {"port", 443},
                   {"password", "p"}},
                  {{"id", "b"},
                   {"name", "乙"},
                   {"type", "ss"},
                   {"server", "192.0.2.1"},
                   {"port", 8388},
                   {"password", "p"},
                   {"method", "aes-128-gcm"}}};
    if (!extraNode.is_null()) nodes.push_back(extraNode);
    return json{{"mode", mode}, {"direction", "out"}, {"selected", selected}, {"nodes", nodes}}
        .dump();
  }

  Record record_;
  int nextPort_ = 0;
};

// The table rows must be refused before a launch is tried; the second half lets the launcher
// itself fail. In both the state has to stay idle.
TEST_F(CoreStateTest, FailuresBeforeTheCoreLeaveNothingRunning) {
  // This node is refused although node a is the one selected. The core's version is Record's
  // default, V2Ray 4.34.0.
  const json reality = {
      {"id", "r"},   {"name", "现实"}, {"type", "vless"},       {"server", "r.example"},
      {"port", 443}, {"uuid", "u"},    {"security", "reality"}, {"publicKey", "k"}};
  struct Case {
    const char* label;
    std::string device;
    std::string profile;
    std::string want;  // whole text, or a prefix when it ends with "…"
  };
  const Case cases[] = {
      {"no interface", "", Profile("rule", "a"), "missing physical interface"},
      {"unknown interface", "nope0", Profile("rule", "a"), "No such device"},
      {"malformed profile", "eth0", R"({"mode":"rule","nodes":[{"port":"443"}]})",
       "连接配置格式错误: …"},
      {"invalid profile", "eth0", R"({"mode":"rule","direction":"out"})", "没有可用节点"},
      {"node refused by the builder", "eth0",
       Profile("global", "auto",
               {{"id", "x"}, {"name", "X"}, {"type", "vmess"}, {"server", "s"}, {"port", 1}}),
       "节点 X 协议 \"vmess\" 不支持"},
      {"REALITY on V2Ray", "eth0", Profile("global", "a", reality),
       "代理核心不支持 REALITY 节点 现实"},
  };
  for (const auto& c : cases) {
    CoreState state = MakeState();
    auto started = state.StartBound(c.profile, c.device, 0);
    ASSERT_FALSE(started.ok()) << c.label;
    const std::string& text = started.failure().text();
    if (c.want.ends_with("…")) {
      // The ellipsis takes three bytes in UTF-8, so dropping three leaves exactly the prefix.
      EXPECT_TRUE(text.starts_with(c.want.substr(0, c.want.size() - 3))) << c.label << ": " << text;
    } else {
      EXPECT_EQ(text, c.want) << c.label;
    }
    EXPECT_FALSE(state.Running()) << c.label;
    EXPECT_EQ(state.HTTPPort(), 0) << c.label;
  }
  // Has to be checked before the part below, where the launcher records a launch that it then
  // refuses.
  EXPECT_TRUE(record_.launches.empty());

  record_.identifyFailure = Failure("创建 Xray: 找不到代理核心程序 xray 或 v2ray");
  CoreState state = MakeState();
  EXPECT_EQ(state.StartBound(Profile("rule", "a"), "eth0", 0).failure().text(),
            "创建 Xray: 找不到代理核心程序 xray 或 v2ray");
  // The same state is started again: had the failed start left it running, the text would be
  // "引擎已在运行" and not the launcher's. Identify has to succeed now for Launch to be reached.
  record_.identifyFailure.reset();
  record_.launchFailure = Failure("启动 Xray: address already in use");
  EXPECT_EQ(state.StartBound(Profile("rule", "a"), "eth0", 0).failure().text(),
            "启动 Xray: address already in use");
  EXPECT_FALSE(state.Running());
}

TEST_F(CoreStateTest, StartBindsEveryOutboundAndRecordsThePorts) {
  CoreState state = MakeState();
  auto socks = state.StartBound(Profile("rule", "a"), "eth0", 0x2a);
  ASSERT_TRUE(socks.ok()) << socks.failure().text();
  ASSERT_EQ(record_.launches.size(), 1u);
  // A reference into the vector, good until another launch is appended. It is still used after the
  // second start, which is refused before it reaches the launcher.
  const CoreLaunch& launch = record_.launches[0];
  EXPECT_EQ(*socks, launch.socksPort);
  // The port source hands out 20000 twice, so the state has to draw again for the second inbound.
  EXPECT_NE(launch.socksPort, launch.httpPort);
  EXPECT_EQ(state.HTTPPort(), launch.httpPort);
  EXPECT_EQ(launch.metricsPort, 0);
  EXPECT_TRUE(state.Running());

  const json document = json::parse(launch.document);
  EXPECT_EQ(document["inbounds"][0]["port"], launch.socksPort);
  EXPECT_EQ(document["inbounds"][1]["port"], launch.httpPort);
  ASSERT_EQ(document["outbounds"].size(), 5u);
  for (const auto& out : document["outbounds"]) {
    // The whole object is compared, so a missing mark or an extra key fails as much as a wrong
    // interface. The mark is the third argument of StartBound.
    EXPECT_EQ(out["streamSettings"]["sockopt"], (json{{"interface", "eth0"}, {"mark", 0x2a}}))
        << out["tag"];
  }

  // A second start is refused and leaves the first core as it was.
  auto again = state.StartBound(Profile("global", "b"), "eth0", 0);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.failure().text(), "引擎已在运行");
  EXPECT_EQ(record_.launches.size(), 1u);
  EXPECT_EQ(record_.closes, 0);
  EXPECT_EQ(state.HTTPPort(), launch.httpPort);

  // A core that fails to close is reported, but the state still lets go of it and ends idle.
  record_.closeFault = Failure("结束代理核心进程: boom");
  const Fault stopped = state.Stop();
  // A Fault is true when it holds a failure, so ASSERT_FALSE(state.Stop()) in the other tests asks
  // for a stop without one.
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->text(), "结束代理核心进程: boom");
  EXPECT_FALSE(state.Running());
  EXPECT_EQ(state.HTTPPort(), 0);
  EXPECT_FALSE(state.Stop());  // idle: nothing to do
  // closeFault is still set, so the empty answer just above and a count of one show that the idle
  // stop closed no core.
  EXPECT_EQ(record_.closes, 1);
}

// Three conditions have to hold together: the Xray flavour, a recent enough version and no pinned
// node. The false rows drop them in turn: node a is pinned, 1.8.24 is too old where 25.3.6 is not,
// and the last core is V2Ray.
TEST_F(CoreStateTest, MetricsListenerOnlyForXrayUnderAutomaticChoice) {
  struct Case {
    CoreVersion version;
    std::string selected;
    bool metrics;
  };
  const Case cases[] = {
      {{CoreFlavour::Xray, 25, 3, 6}, "", true},
      {{CoreFlavour::Xray, 25, 3, 6}, "a", false},
      {{CoreFlavour::Xray, 1, 8, 24}, "auto", false},
      {{CoreFlavour::V2Ray, 4, 34, 0}, "auto", false},
  };
  for (const auto& c : cases) {
    // Empties launches too, so that at(0) below is this row's launch.
    record_ = Record{};
    record_.version = c.version;
    CoreState state = MakeState();
    ASSERT_TRUE(state.StartBound(Profile("global", c.selected), "eth0", 0).ok());
    const CoreLaunch& launch = record_.launches.at(0);
    const json document = json::parse(launch.document);
    // The launcher gets the port apart from the document, so the two have to agree; 0 means no
    // listener.
    EXPECT_EQ(launch.metricsPort != 0, c.metrics);
    EXPECT_EQ(document.contains("metrics"), c.metrics);
    if (c.metrics) {
      EXPECT_EQ(document["metrics"]["listen"], "127.0.0.1:" + std::to_string(launch.metricsPort));
      EXPECT_NE(launch.metricsPort, launch.httpPort);
    }
  }
}

// V2Ray looks every routed name up for both families, which a Trojan node's client turns into a
// 16 s wait; under "global" the HTTP inbound's names need no lookup to find their route.
TEST_F(CoreStateTest, UnderV2RayInGlobalModeTheHttpInboundsNamesTakeTheRouteUnresolved) {
  struct Case {
    CoreFlavour flavour;
    std::string mode, selected;
    json route;  // of the added rule; null: the rules are the document's own
  };
  const Case cases[] = {
      {CoreFlavour::V2Ray, "global", "b", {{"outboundTag", "node-1"}}},
      {CoreFlavour::V2Ray, "global", "auto", {{"balancerTag", "auto"}}},
      {CoreFlavour::V2Ray, "rule", "b", nullptr},
      {CoreFlavour::V2Ray, "direct", "", nullptr},
      {CoreFlavour::Xray, "global", "b", nullptr},
  };
  for (const auto& c : cases) {
    record_ = Record{};
    record_.version = {c.flavour, c.flavour == CoreFlavour::V2Ray ? 4 : 26, 34, 0};
    CoreState state = MakeState();
    const std::string profile = Profile(c.mode, c.selected);
    ASSERT_TRUE(state.StartBound(profile, "eth0", 0).ok()) << c.mode;
    const json rules = json::parse(record_.launches.at(0).document)["routing"]["rules"];
    json built = BuildXrayDocument(DecodeProfile(profile).value(), 20000, 20001).value();
    json expected = built["routing"]["rules"];
    if (!c.route.is_null()) {
      json byName = {{"type", "field"},
                     {"inboundTag", json::array({"http-in"})},
                     {"domain", json::array({"regexp:."})}};
      byName.update(c.route);
      expected.insert(expected.begin() + 1, byName);  // before the private ranges
    }
    EXPECT_EQ(rules, expected) << c.mode << " " << c.selected;
  }
}

TEST_F(CoreStateTest, ObservationFollowsTheSelection) {
  CoreState state = MakeState();
  EXPECT_EQ(state.Observation(), R"({"current":"","delays":{}})");

  // Statuses are matched to nodes by tag: node-0 is a, which is down and shows -1 rather than its
  // 0, and node-1 is b, which answered in 120 and becomes the current one.
  record_.statuses = std::vector<OutboundStatus>{{"node-0", false, 0}, {"node-1", true, 120}};
  ASSERT_TRUE(state.StartBound(Profile("rule", ""), "eth0", 0).ok());  // empty reads as "auto"
  EXPECT_EQ(state.Observation(), R"({"current":"b","delays":{"a":-1,"b":120}})");

  record_.statuses.reset();  // no answer in time, or no prober
  EXPECT_EQ(state.Observation(), R"({"current":"","delays":{}})");
  // Needed before the next start, which a running state would refuse.
  ASSERT_FALSE(state.Stop());

  const int calls = record_.observeCalls;
  ASSERT_TRUE(state.StartBound(Profile("global", "b"), "eth0", 0).ok());
  EXPECT_EQ(state.Observation(), R"({"current":"b","delays":{}})");
  EXPECT_EQ(record_.observeCalls, calls);  // a pinned node is reported without asking the core
}

TEST_F(CoreStateTest, TrafficCountsFromZeroForEveryStart) {
  CoreState state = MakeState();
  EXPECT_EQ(state.Traffic(), R"({"up":0,"down":0})");
  ASSERT_TRUE(state.StartBound(Profile("rule", "a"), "eth0", 0).ok());
  EXPECT_EQ(state.Traffic(), R"({"up":0,"down":0})");
  state.Counters().up += 1500;
  state.Counters().down += 90000;
  EXPECT_EQ(state.Traffic(), R"({"up":1500,"down":90000})");
  ASSERT_FALSE(state.Stop());
  // The report is back at zero as soon as the state is idle, not just after the next start.
  EXPECT_EQ(state.Traffic(), R"({"up":0,"down":0})");
  ASSERT_TRUE(state.StartBound(Profile("rule", "a"), "eth0", 0).ok());
  EXPECT_EQ(state.Traffic(), R"({"up":0,"down":0})");
}

// The physical interface changed: the same document with every outbound on the new one, on the
// same ports; a restart after that keeps the new binding; a failed start leaves the core lost.
TEST_F(CoreStateTest, RebindStartsTheCoreAgainOnTheNewInterface) {
  CoreState state = MakeState();
  EXPECT_TRUE(state.Rebind("eth1")) << "nothing runs";
  ASSERT_TRUE(state.StartBound(Profile("rule", "a"), "eth0", 0x2a).ok());
  const CoreLaunch first = record_.launches.at(0);

  ASSERT_FALSE(state.Rebind("eth1"));
  ASSERT_EQ(record_.launches.size(), 2u);
  EXPECT_EQ(record_.closes, 1) << "the old core is stopped first";
  const CoreLaunch rebound = record_.launches[1];
  EXPECT_EQ(rebound.socksPort, first.socksPort);
  EXPECT_EQ(rebound.httpPort, first.httpPort);
  json expected = json::parse(first.document);
  for (auto& out : expected["outbounds"]) {
    out["streamSettings"]["sockopt"] = {{"interface", "eth1"}, {"mark", 0x2a}};
  }
  EXPECT_EQ(json::parse(rebound.document), expected);

  record_.exited = true;
  EXPECT_EQ(state.Supervise(std::chrono::steady_clock::now()), CoreHealth::kRestarted);
  EXPECT_EQ(record_.launches.back().document, rebound.document);

  record_.launchFailure = Failure("启动 Xray: address already in use");
  const Fault failed = state.Rebind("wlan0");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text(), "启动 Xray: address already in use");
  EXPECT_FALSE(state.Running());
  EXPECT_EQ(state.Supervise(std::chrono::steady_clock::now()), CoreHealth::kLost);
}

TEST_F(CoreStateTest, ACoreThatExitsIsRestartedUntilItCannotBeKeptRunning) {
  using std::chrono::seconds;
  enum class Event { kExit, kExitAndRelaunchFails };
  struct Case {
    const char* label;
    std::vector<std::pair<int, Event>> exits;  // seconds after the start, in order
    std::vector<CoreHealth> want;              // Supervise's answer right after each exit
  };
  const auto R = CoreHealth::kRestarted;
  const auto L = CoreHealth::kLost;
  // A restart is granted while fewer than three exits lie within the last minute. In the second
  // row the exit at 61 finds those at 30 and 59, since the one at 0 is 61 seconds old, and is
  // bridged; the exit at 62 finds 30, 59 and 61 and is not. In the third row the allowance is far
  // from used up, but the failed relaunch ends it.
  const Case cases[] = {
      {"three exits in a minute are bridged, the fourth is not",
       {{1, Event::kExit}, {2, Event::kExit}, {3, Event::kExit}, {4, Event::kExit}},
       {R, R, R, L}},
      {"exits older than a minute no longer count",
       {{0, Event::kExit},
        {30, Event::kExit},
        {59, Event::kExit},
        {61, Event::kExit},
        {62, Event::kExit}},
       {R, R, R, R, L}},
      {"a restart that fails gives up at once",
       {{5, Event::kExit}, {6, Event::kExitAndRelaunchFails}},
       {R, L}},
  };
  for (const auto& c : cases) {
    record_ = Record{};
    CoreState state = MakeState();
    // Supervise takes the time as an argument, so the test moves a made-up clock and never sleeps.
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    EXPECT_EQ(state.Supervise(start), CoreHealth::kIdle) << c.label;
    ASSERT_TRUE(state.StartBound(Profile("rule", ""), "eth0", 0).ok()) << c.label;
    // A copy, unlike the references elsewhere, because each relaunch appends to the vector and may
    // move its elements.
    const CoreLaunch first = record_.launches.at(0);
    const int httpPort = state.HTTPPort();
    // Gives the counters a value that a restart must keep, where a new start would reset it.
    state.Counters().up += 10;
    EXPECT_EQ(state.Supervise(start), CoreHealth::kRunning) << c.label;
    EXPECT_EQ(record_.launches.size(), 1u) << c.label;

    for (std::size_t i = 0; i < c.exits.size(); ++i) {
      const auto [at, event] = c.exits[i];
      // Set again for each exit, since a successful launch clears it.
      record_.exited = true;
      if (event == Event::kExitAndRelaunchFails) {
        record_.launchFailure = Failure("启动 Xray: address already in use");
      }
      const CoreHealth health = state.Supervise(start + seconds(at));
      ASSERT_EQ(health, c.want[i]) << c.label << ", exit " << i;
      if (health == CoreHealth::kRestarted) {
        // Same document on the same ports: the forwarder's target and the reports stay valid.
        const CoreLaunch& again = record_.launches.back();
        EXPECT_EQ(again.document, first.document) << c.label;
        EXPECT_EQ(again.socksPort, first.socksPort) << c.label;
        EXPECT_EQ(again.httpPort, first.httpPort) << c.label;
        EXPECT_TRUE(state.Running()) << c.label;
        EXPECT_EQ(state.HTTPPort(), httpPort) << c.label;
        EXPECT_EQ(state.Traffic(), R"({"up":10,"down":0})") << c.label;
      }
    }
    EXPECT_FALSE(state.Running()) << c.label;
    EXPECT_EQ(state.HTTPPort(), 0) << c.label;
    // Each core that exited is closed once, the last one included; a relaunch that failed made no
    // core to close.
    EXPECT_EQ(record_.closes, static_cast<int>(c.exits.size())) << c.label;
    // Lost stays lost, without further starts, until the session stops it.
    const std::size_t launches = record_.launches.size();
    // Ten minutes on, the exits have long left the one-minute window, yet that alone must not
    // bring the core back.
    EXPECT_EQ(state.Supervise(start + seconds(600)), CoreHealth::kLost) << c.label;
    EXPECT_EQ(record_.launches.size(), launches) << c.label;
    EXPECT_FALSE(state.Stop()) << c.label;
    EXPECT_EQ(state.Supervise(start + seconds(600)), CoreHealth::kIdle) << c.label;

    // A new start begins with a fresh allowance.
    record_.launchFailure.reset();
    ASSERT_TRUE(state.StartBound(Profile("rule", ""), "eth0", 0).ok()) << c.label;
    record_.exited = true;
    EXPECT_EQ(state.Supervise(start + seconds(601)), CoreHealth::kRestarted) << c.label;
  }
}

}  // namespace
}  // namespace tervane
