// The engine program end to end in the sandbox world: started inside the `client` namespace as the
// app starts it, connected through the sandbox's proxy nodes, and checked from the outside: what
// the destinations in `net` see, what the namespace's routes, rules, interfaces and resolver file
// look like afterwards, and how the engine ends. The engine never runs in the machine's own
// namespace; the machine's rules, engine table and resolver file are compared before and after.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/network_linux_commands.h"
#include "desktop/undo_file.h"
#include "desktop/undo_log.h"
#include "integration/support/idle_flood.h"
#include "platform/descriptors.h"
#include "prerequisite.h"
#include "support/session_engine.h"
#include "support/session_world.h"

namespace tervane::e2e {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kTunDns = "198.18.0.2";

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A key of a reply object; null when the reply is not an object (the exchange failed).
json Member(const RpcReply& reply, const char* key) {
  return reply.json.is_object() ? reply.json.value(key, json()) : json();
}

// The status record in a reply; an empty object when there is none.
json ResultOf(const RpcReply& reply) {
  const json result = Member(reply, "result");
  return result.is_object() ? result : json::object();
}

std::string ErrorOf(const RpcReply& reply) {
  const json error = Member(reply, "error");
  return error.is_string() ? error.get<std::string>() : std::string();
}

// One node of the profile; the app writes all eighteen keys in this order.
struct NodeSpec {
  std::string id, name, type, server;
  std::int64_t port = 0;
  std::string password, uuid, method, flow, security, sni;
  bool insecure = false;  // the client namespace trusts the sandbox's certificate authority
  std::string fingerprint, publicKey, shortId, network, path, host;
};

ordered_json NodeJson(const NodeSpec& n) {
  return ordered_json{{"id", n.id},
                      {"name", n.name},
                      {"type", n.type},
                      {"server", n.server},
                      {"port", n.port},
                      {"password", n.password},
                      {"uuid", n.uuid},
                      {"method", n.method},
                      {"flow", n.flow},
                      {"security", n.security},
                      {"sni", n.sni},
                      {"insecure", n.insecure},
                      {"fingerprint", n.fingerprint},
                      {"publicKey", n.publicKey},
                      {"shortId", n.shortId},
                      {"network", n.network},
                      {"path", n.path},
                      {"host", n.host}};
}

std::string ProfileText(const std::string& mode, const std::string& direction,
                        const std::string& selected, const std::vector<NodeSpec>& nodes) {
  ordered_json list = ordered_json::array();
  for (const auto& node : nodes) list.push_back(NodeJson(node));
  return ordered_json{
      {"mode", mode}, {"direction", direction}, {"selected", selected}, {"nodes", list}}
      .dump();
}

std::int64_t Port(const std::string& text) {
  return std::stoll(text.empty() ? "0" : text);
}

// The sandbox's nodes, from its state file.
NodeSpec TrojanNode(const SandboxWorld& w) {
  NodeSpec n;
  n.id = "trojan";
  n.name = "日本 Trojan 01";
  n.type = "trojan";
  n.server = w["TROJAN_HOST"];
  n.port = Port(w["TROJAN_PORT"]);
  n.password = w["TROJAN_PASSWORD"];
  n.security = "tls";
  n.sni = w["TROJAN_HOST"];
  return n;
}

NodeSpec ShadowsocksNode(const SandboxWorld& w) {
  NodeSpec n;
  n.id = "ss";
  n.name = "新加坡 SS 01";
  n.type = "ss";
  n.server = w["SS_HOST"];
  n.port = Port(w["SS_PORT"]);
  n.password = w["SS_PASSWORD"];
  n.method = w["SS_CIPHER"];
  return n;
}

NodeSpec VlessWsNode(const SandboxWorld& w) {
  NodeSpec n;
  n.id = "vless-ws";
  n.name = "美国 VLESS WS 01";
  n.type = "vless";
  n.server = w["VLESS_HOST"];
  n.port = Port(w["VLESS_PORT"]);
  n.uuid = w["VLESS_UUID"];
  n.security = "tls";
  n.sni = w["VLESS_HOST"];
  n.network = "ws";
  n.path = w["VLESS_WS_PATH"];
  return n;
}

// The official subscription's REALITY entry: the V2Ray core cannot carry it.
NodeSpec RealityNode(const SandboxWorld& w) {
  json keys = json::parse(ReadFileBytes(w["SANDBOX_DIR"] + "/keys/reality.json"), nullptr, false);
  if (keys.is_discarded()) keys = json::object();
  NodeSpec n;
  n.id = "reality";
  n.name = "日本 VLESS + REALITY + Vision";
  n.type = "vless";
  n.server = "reality.tervane.test";
  n.port = 2443;
  n.uuid = "0b9e4f2a-7c1d-4e3b-8a55-3d2c1f0e9a77";
  n.flow = "xtls-rprx-vision";
  n.security = "reality";
  n.sni = "www.example.com";
  n.publicKey = keys.value("public-key", "");
  n.shortId = keys.value("short-id", "");
  return n;
}

NodeSpec BadCipherNode(const SandboxWorld& w) {
  NodeSpec n = ShadowsocksNode(w);
  n.method = "aes-999-bogus";
  return n;
}

template <class Case>
std::string LabelOf(const ::testing::TestParamInfo<Case>& param) {
  return param.param.label;
}

// The whole world's test state: loaded once; every test skips (or, in CI, fails) without it.
class SessionSandboxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    unavailable_.clear();
    if (::geteuid() != 0) {
      unavailable_ = "needs root (network namespaces, TUN devices)";
    } else if (::access("/dev/net/tun", R_OK | W_OK) != 0) {
      unavailable_ = "needs /dev/net/tun";
    } else {
      world_ = SandboxWorld::Load(unavailable_);
    }
    hostBefore_ = HostNetworkSnapshot();
  }

  static void TearDownTestSuite() {
    EXPECT_EQ(HostNetworkSnapshot(), hostBefore_)
        << "the machine's own network namespace changed during the session tests";
    world_.reset();
  }

  void SetUp() override {
    TERVANE_REQUIRE(unavailable_);
    resolverBefore_ = ReadFileBytes(world().ClientResolverPath());
    ASSERT_FALSE(resolverBefore_.empty()) << world().ClientResolverPath();
    ASSERT_EQ(EngineLeftovers(ns()), std::vector<std::string>{})
        << "the client namespace is not clean before the test";
  }

  const SandboxWorld& world() const { return *world_; }
  const std::string& ns() const { return world_->client(); }

  // Nothing of a connection remains in the client namespace, and its resolver file holds exactly
  // the bytes it held before the test.
  void ExpectNothingLeft(ClientEngine& engine) {
    EXPECT_EQ(EngineLeftovers(ns()), std::vector<std::string>{}) << engine.Output();
    EXPECT_EQ(ReadFileBytes(world().ClientResolverPath()), resolverBefore_)
        << "the client's resolver file was not restored byte for byte";
  }

  // What a destination reports as the source address of a request made inside `client`.
  std::string SourceSeenBy(const std::string& url) {
    const Ran ran = RunIn(ns(), {"curl", "-sS", "--max-time", "20", url});
    return ran.code == 0 ? Trim(ran.output) : "curl failed: " + ran.output;
  }

  // Bytes moved by curl through whatever route the namespace uses now.
  void MoveBytes(std::int64_t down, std::int64_t up) {
    const std::string speed = "https://" + world()["SPEED_HOST"];
    const Ran got =
        RunIn(ns(), {"curl", "-sS", "--max-time", "60", "-o", "/dev/null", "-w", "%{size_download}",
                     speed + "/__down?bytes=" + std::to_string(down)});
    ASSERT_EQ(got.code, 0) << got.output;
    EXPECT_EQ(Trim(got.output), std::to_string(down));
    const std::string upload = "/tmp/tervane-session-upload-" + std::to_string(::getpid());
    std::ofstream(upload, std::ios::binary) << std::string(static_cast<std::size_t>(up), 'u');
    const Ran sent = RunIn(ns(), {"curl", "-sS", "--max-time", "60", "-o", "/dev/null",
                                  "--data-binary", "@" + upload, speed + "/__up"});
    std::remove(upload.c_str());
    ASSERT_EQ(sent.code, 0) << sent.output;
  }

  static std::pair<std::uint64_t, std::uint64_t> Traffic(ClientEngine& engine) {
    const RpcReply reply = engine.Call("traffic");
    const json text = Member(reply, "result");
    if (!text.is_string()) {
      ADD_FAILURE() << "traffic reply: " << reply.body << reply.failure;
      return {0, 0};
    }
    const json counts = json::parse(text.get<std::string>());
    return {counts.at("up").get<std::uint64_t>(), counts.at("down").get<std::uint64_t>()};
  }

  // "connect" succeeded: no error, "connected", started during the call. Its startedAt.
  static std::int64_t ExpectConnected(ClientEngine& engine, const std::string& profile) {
    const std::int64_t before = NowMillis();
    const RpcReply reply = engine.Call("connect", profile);
    const std::int64_t after = NowMillis();
    EXPECT_EQ(reply.status, 200) << reply.failure;
    EXPECT_FALSE(reply.json.contains("error")) << reply.body << engine.Output();
    json result = Member(reply, "result");
    if (!result.is_object()) result = json::object();
    EXPECT_EQ(result.value("state", ""), "connected") << reply.body;
    const std::int64_t started = result.value("startedAt", std::int64_t{0});
    EXPECT_GE(started, before);
    EXPECT_LE(started, after);
    return started;
  }

  static void ExpectDisconnected(ClientEngine& engine) {
    const RpcReply reply = engine.Call("disconnect");
    EXPECT_EQ(reply.body,
              "{\"result\":{\"available\":true,\"protocolVersion\":1,\"startedAt\":0,"
              "\"state\":\"disconnected\"}}\n")
        << reply.failure << engine.Output();
  }

  inline static std::optional<SandboxWorld> world_;
  inline static std::string unavailable_;
  inline static std::string hostBefore_;
  std::string resolverBefore_;
};

// --- "global" through each kind of node -------------------------------------------------------

struct GlobalCase {
  const char* label;
  NodeSpec (*node)(const SandboxWorld&);
};

void PrintTo(const GlobalCase& c, std::ostream* out) {
  *out << c.label;
}

class GlobalThroughNode : public SessionSandboxTest,
                          public ::testing::WithParamInterface<GlobalCase> {};

TEST_P(GlobalThroughNode, CarriesHttpAndDnsCountsTrafficAndRestoresEverything) {
  ClientEngine engine(world(), ::getpid());
  ASSERT_EQ(engine.failure(), "");
  const NodeSpec node = GetParam().node(world());
  const std::int64_t started =
      ExpectConnected(engine, ProfileText("global", "out", node.id, {node}));
  ASSERT_FALSE(HasFailure()) << engine.Output();

  RpcReply status = engine.Call("status");
  EXPECT_EQ(status.json["result"]["state"], "connected");
  EXPECT_EQ(status.json["result"]["startedAt"], started);

  EXPECT_EQ(SourceSeenBy("http://" + world()["ECHO_HOST"] + "/"), world()["NODE_ADDR"]);
  EXPECT_EQ(SourceSeenBy("https://" + world()["ECHO_HOST"] + "/"), world()["NODE_ADDR"]);
  const DnsAnswer dns = QueryA(ns(), kTunDns, world()["ECHO_HOST"]);
  EXPECT_EQ(dns.failure, "");
  EXPECT_EQ(dns.addresses, std::vector<std::string>{world()["ECHO_ADDR"]});

  const auto [upBefore, downBefore] = Traffic(engine);
  constexpr std::int64_t kDown = 3'000'000, kUp = 1'000'000;
  MoveBytes(kDown, kUp);
  const auto [upAfter, downAfter] = Traffic(engine);
  EXPECT_GE(downAfter - downBefore, static_cast<std::uint64_t>(kDown));
  EXPECT_GE(upAfter - upBefore, static_cast<std::uint64_t>(kUp));

  ExpectDisconnected(engine);
  ExpectNothingLeft(engine);
  EXPECT_EQ(engine.Call("httpPort").body, "{\"result\":0}\n");
  EXPECT_EQ(engine.Call("traffic").body, "{\"result\":\"{\\\"up\\\":0,\\\"down\\\":0}\"}\n");
  // Back on the namespace's own resolvers and routes.
  EXPECT_EQ(SourceSeenBy("http://" + world()["ECHO_HOST"] + "/"), world()["CLIENT_ADDR"]);
}

INSTANTIATE_TEST_SUITE_P(SandboxNodes, GlobalThroughNode,
                         ::testing::Values(GlobalCase{"TrojanTls", TrojanNode},
                                           GlobalCase{"Shadowsocks", ShadowsocksNode},
                                           GlobalCase{"VlessTlsWebSocket", VlessWsNode}),
                         LabelOf<GlobalCase>);

// A Trojan node under V2Ray once lost one of the two name queries a lookup sends together, and the
// first request after "connected" waited 4 s for the core's resolver to give up on that server.
// The request's own limit is well under that stall.
TEST_F(SessionSandboxTest, TheFirstRequestAfterConnectingThroughTrojanIsNotHeldUp) {
  ClientEngine engine(world(), ::getpid());
  ASSERT_EQ(engine.failure(), "");
  const NodeSpec node = TrojanNode(world());
  ExpectConnected(engine, ProfileText("global", "out", node.id, {node}));
  ASSERT_FALSE(HasFailure()) << engine.Output();

  const Ran first =
      RunIn(ns(), {"curl", "-sS", "--max-time", "2", "https://" + world()["ECHO_HOST"] + "/"});
  EXPECT_EQ(first.code, 0) << first.output << engine.Output();
  EXPECT_EQ(Trim(first.output), world()["NODE_ADDR"]);
  // The system's resolver asks for IPv6 addresses too; those are answered without any.
  const Ran lookup = RunIn(ns(), {"getent", "ahosts", world()["ECHO_HOST"]}, 5s);
  EXPECT_EQ(lookup.code, 0) << lookup.output;
  EXPECT_NE(lookup.output.find(world()["ECHO_ADDR"]), std::string::npos) << lookup.output;

  ExpectDisconnected(engine);
  ExpectNothingLeft(engine);
}

// The app's own requests (speed test, API calls) go through the core's HTTP inbound, whose host
// names the core resolves itself. Its first request to a new name once waited 16 s there.
struct HttpInboundCase {
  const char* label;
  const char* mode;
  const char* direction;
  NodeSpec (*node)(const SandboxWorld&);
  const char* seenAs;  // the state file's key of the source address the destination sees
};

void PrintTo(const HttpInboundCase& c, std::ostream* out) {
  *out << c.label;
}

class FirstRequestThroughHttpInbound : public SessionSandboxTest,
                                       public ::testing::WithParamInterface<HttpInboundCase> {};

TEST_P(FirstRequestThroughHttpInbound, IsNotHeldUpByTheCoresNameLookup) {
  const HttpInboundCase& c = GetParam();
  ClientEngine engine(world(), ::getpid());
  ASSERT_EQ(engine.failure(), "");
  const NodeSpec node = c.node(world());
  // An IP-literal node beside the chosen one, as the app's profiles carry.
  std::vector<NodeSpec> nodes = {node};
  if (node.type != "ss") nodes.push_back(ShadowsocksNode(world()));
  ExpectConnected(engine, ProfileText(c.mode, c.direction, node.id, nodes));
  ASSERT_FALSE(HasFailure()) << engine.Output();
  const json port = Member(engine.Call("httpPort"), "result");
  ASSERT_TRUE(port.is_number_integer() && port.get<int>() > 0) << port;
  const std::string proxy = "http://127.0.0.1:" + std::to_string(port.get<int>());

  for (const std::string& url :
       {"https://" + world()["ECHO_HOST"] + "/", "http://" + world()["ECHO_HOST"] + "/"}) {
    const auto start = std::chrono::steady_clock::now();
    const Ran ran = RunIn(ns(), {"curl", "-sS", "--max-time", "3", "-x", proxy, url});
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_EQ(ran.code, 0) << url << ": " << ran.output << engine.Output();
    EXPECT_EQ(Trim(ran.output), world()[c.seenAs]) << url;
    std::cout << "http inbound " << c.label << " " << url << ": " << took.count() << " ms\n";
  }

  ExpectDisconnected(engine);
  ExpectNothingLeft(engine);
}

INSTANTIATE_TEST_SUITE_P(
    SandboxNodes, FirstRequestThroughHttpInbound,
    ::testing::Values(
        HttpInboundCase{"GlobalTrojan", "global", "out", TrojanNode, "NODE_ADDR"},
        HttpInboundCase{"GlobalShadowsocks", "global", "out", ShadowsocksNode, "NODE_ADDR"},
        HttpInboundCase{"GlobalVless", "global", "out", VlessWsNode, "NODE_ADDR"},
        HttpInboundCase{"GlobalHomeTrojan", "global", "home", TrojanNode, "NODE_ADDR"},
        HttpInboundCase{"RuleTrojan", "rule", "out", TrojanNode, "NODE_ADDR"},
        HttpInboundCase{"RuleShadowsocks", "rule", "out", ShadowsocksNode, "NODE_ADDR"},
        HttpInboundCase{"RuleVless", "rule", "out", VlessWsNode, "NODE_ADDR"},
        HttpInboundCase{"RuleHomeShadowsocks", "rule", "home", ShadowsocksNode, "CLIENT_ADDR"}),
    LabelOf<HttpInboundCase>);

// --- "rule" and "direct" ----------------------------------------------------------------------

TEST_F(SessionSandboxTest, RuleOutSendsMainlandDestinationsDirectAndTheRestThroughTheNode) {
  ClientEngine engine(world(), ::getpid());
  ASSERT_EQ(engine.failure(), "");
  const NodeSpec node = TrojanNode(world());
  ExpectConnected(engine, ProfileText("rule", "out", node.id, {node, ShadowsocksNode(world())}));
  ASSERT_FALSE(HasFailure()) << engine.Output();

  EXPECT_EQ(SourceSeenBy("http://" + world()["CN_ECHO_HOST"] + "/"), world()["CLIENT_ADDR"]);
  EXPECT_EQ(SourceSeenBy("http://" + world()["ECHO_HOST"] + "/"), world()["NODE_ADDR"]);

  ExpectDisconnected(engine);
  ExpectNothingLeft(engine);
}

TEST_F(SessionSandboxTest, DirectWithoutNodesSendsEverythingDirectButStillCapturesIt) {
  ClientEngine engine(world(), ::getpid());
  ASSERT_EQ(engine.failure(), "");
  ExpectConnected(engine, ProfileText("direct", "out", "", {}));
  ASSERT_FALSE(HasFailure()) << engine.Output();

  const auto [upBefore, downBefore] = Traffic(engine);
  EXPECT_EQ(SourceSeenBy("http://" + world()["ECHO_HOST"] + "/"), world()["CLIENT_ADDR"]);
  EXPECT_EQ(SourceSeenBy("http://" + world()["CN_ECHO_HOST"] + "/"), world()["CLIENT_ADDR"]);
  const DnsAnswer dns = QueryA(ns(), kTunDns, world()["CN_ECHO_HOST"]);
  EXPECT_EQ(dns.addresses, std::vector<std::string>{world()["CN_ECHO_ADDR"]}) << dns.failure;
  // The bytes crossed the forwarder: the traffic was captured even though it left directly.
  const auto [upAfter, downAfter] = Traffic(engine);
  EXPECT_GT(upAfter, upBefore);
  EXPECT_GT(downAfter, downBefore);

  ExpectDisconnected(engine);
  ExpectNothingLeft(engine);
}

// --- a failing step during "connect" ----------------------------------------------------------

struct FailingCase {
  const char* label;
  std::function<std::string(const SandboxWorld&)> profile;
  std::vector<std::string> conflict;  // made in `client` before the call ...
  std::vector<std::string> removal;   // ... and removed after it
  std::vector<std::string> errorParts;
};

void PrintTo(const FailingCase& c, std::ostream* out) {
  *out << c.label;
}

class FailingConnect : public SessionSandboxTest,
                       public ::testing::WithParamInterface<FailingCase> {};

TEST_P(FailingConnect, RepliesDisconnectedWithTheFailureAndLeavesNothing) {
  const FailingCase& c = GetParam();
  ClientEngine engine(world(), ::getpid());
  ASSERT_EQ(engine.failure(), "");
  if (!c.conflict.empty()) {
    const Ran made = RunIn(ns(), c.conflict);
    ASSERT_EQ(made.code, 0) << made.output;
  }
  RpcReply reply = engine.Call("connect", c.profile(world()));
  if (!c.removal.empty()) {
    EXPECT_EQ(RunIn(ns(), c.removal).code, 0);
  }

  EXPECT_EQ(reply.status, 200) << reply.failure;
  const std::string error = ErrorOf(reply);
  for (const auto& part : c.errorParts) EXPECT_NE(error.find(part), std::string::npos) << error;
  EXPECT_EQ(Member(reply, "result"),
            json::parse(R"({"available":true,"protocolVersion":1,"startedAt":0,)"
                        R"("state":"disconnected"})"))
      << reply.body;
  ExpectNothingLeft(engine);
  EXPECT_EQ(engine.Call("httpPort").body, "{\"result\":0}\n");

  // The same engine connects normally once the cause is gone.
  const NodeSpec node = ShadowsocksNode(world());
  ExpectConnected(engine, ProfileText("global", "out", node.id, {node}));
  EXPECT_EQ(SourceSeenBy("http://" + world()["ECHO_HOST"] + "/"), world()["NODE_ADDR"]);
  ExpectDisconnected(engine);
  ExpectNothingLeft(engine);
}

std::string OneNodeProfile(NodeSpec node) {
  return ProfileText("global", "out", node.id, {node});
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingConnect,
    ::testing::Values(
        // Refused before the core starts: V2Ray has no REALITY.
        FailingCase{"RealityNodeOnV2Ray",
                    [](const SandboxWorld& w) { return OneNodeProfile(RealityNode(w)); },
                    {},
                    {},
                    {"代理核心不支持 REALITY 节点 日本 VLESS + REALITY + Vision"}},
        // The core itself exits while loading the configuration.
        FailingCase{"CoreRejectsTheConfiguration",
                    [](const SandboxWorld& w) { return OneNodeProfile(BadCipherNode(w)); },
                    {},
                    {},
                    {"加载 Xray 配置", "aes-999-bogus"}},
        // The engine's IPv6 table route collides with one already there: the core, the TUN,
        // the resolver file and the IPv4 route were already in place and are rolled back.
        FailingCase{"RouteCommandFails",
                    [](const SandboxWorld& w) { return OneNodeProfile(TrojanNode(w)); },
                    {"ip", "-6", "route", "add", "default", "dev", "lo", "table", "29814"},
                    {"ip", "-6", "route", "del", "default", "dev", "lo", "table", "29814"},
                    {"ip -6 route add default dev TervaneTUN table 29814", "File exists"}},
        // A leftover adapter of that name stops the start before anything runs.
        FailingCase{"AdapterAlreadyExists",
                    [](const SandboxWorld& w) { return OneNodeProfile(TrojanNode(w)); },
                    {"ip", "tuntap", "add", "dev", "TervaneTUN", "mode", "tun"},
                    {"ip", "tuntap", "del", "dev", "TervaneTUN", "mode", "tun"},
                    {"TUN 网卡已存在，请先断开原连接"}}),
    LabelOf<FailingCase>);

// --- the engine's end while connected ---------------------------------------------------------

enum class Ending { AppDies, Sigterm };

const char* EndingLabel(Ending ending) {
  return ending == Ending::AppDies ? "AppDies" : "Sigterm";
}
void PrintTo(Ending ending, std::ostream* out) {
  *out << EndingLabel(ending);
}
std::string EndingName(const ::testing::TestParamInfo<Ending>& param) {
  return EndingLabel(param.param);
}

class EndWhileConnected : public SessionSandboxTest,
                          public ::testing::WithParamInterface<Ending> {};

TEST_P(EndWhileConnected, EngineRestoresTheNetworkAndExitsCleanly) {
  StandInApp app;
  ASSERT_GT(app.pid(), 0);
  ClientEngine engine(world(), app.pid());
  ASSERT_EQ(engine.failure(), "");
  const NodeSpec node = VlessWsNode(world());
  ExpectConnected(engine, ProfileText("global", "out", node.id, {node}));
  ASSERT_FALSE(HasFailure()) << engine.Output();
  ASSERT_NE(EngineLeftovers(ns()), std::vector<std::string>{}) << "nothing to restore";

  const auto begin = std::chrono::steady_clock::now();
  if (GetParam() == Ending::AppDies) {
    app.Die();
  } else {
    engine.Signal(SIGTERM);
  }
  // The engine checks its parent once a second; the bound is generous on purpose.
  const std::optional<int> code = engine.WaitExit(30s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - begin);
  ASSERT_TRUE(code.has_value()) << "the engine is still running: " << engine.Output();
  EXPECT_EQ(*code, 0) << engine.Output();
  RecordProperty("exit_ms", static_cast<int>(took.count()));
  std::printf("engine exited %lld ms after the %s\n", static_cast<long long>(took.count()),
              GetParam() == Ending::AppDies ? "app died" : "SIGTERM");
  ExpectNothingLeft(engine);
}

INSTANTIATE_TEST_SUITE_P(Endings, EndWhileConnected,
                         ::testing::Values(Ending::AppDies, Ending::Sigterm), EndingName);

// --- a hard kill: the next engine gives the network back -------------------------------------

// Where an engine in the client namespace keeps its undo log.
std::string ClientUndoLog(const std::string& ns) {
  struct stat info {};
  const std::string path = "/run/netns/" + ns;
  if (::stat(path.c_str(), &info) != 0) return "";
  return std::string(kUndoFolder) + "/" + UndoFileName(info.st_ino);
}

// Waits until no proxy core runs in `ns` (a killed engine's core ends with it).
bool CoresGone(const std::string& ns) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!CoreProcessIds(ns).empty()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST_F(SessionSandboxTest, AnEngineKilledWhileConnectedLeavesItsNetworkToTheNextEngine) {
  const std::string echo = "http://" + world()["ECHO_HOST"] + "/";
  const std::string log = ClientUndoLog(ns());
  ASSERT_NE(log, "");
  auto killed = std::make_unique<ClientEngine>(world(), ::getpid());
  ASSERT_EQ(killed->failure(), "");
  const NodeSpec node = ShadowsocksNode(world());
  ExpectConnected(*killed, ProfileText("global", "out", node.id, {node}));
  ASSERT_FALSE(HasFailure()) << killed->Output();
  EXPECT_TRUE(std::filesystem::exists(log)) << log;

  {
    // An engine that starts meanwhile leaves the running engine's changes alone.
    ClientEngine bystander(world(), ::getpid());
    ASSERT_EQ(bystander.failure(), "");
    EXPECT_EQ(SourceSeenBy(echo), world()["NODE_ADDR"]);
    EXPECT_TRUE(std::filesystem::exists(log));
  }

  killed->Signal(SIGKILL);
  ASSERT_TRUE(killed->WaitExit(10s));
  ASSERT_TRUE(CoresGone(ns()));
  // The fault being mended: the rules stay and the resolver file points into a tunnel that is gone.
  EXPECT_NE(EngineLeftovers(ns()), std::vector<std::string>{});
  EXPECT_NE(ReadFileBytes(world().ClientResolverPath()).find(kTunDns), std::string::npos);

  const auto begin = std::chrono::steady_clock::now();
  ClientEngine next(world(), ::getpid());
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - begin);
  ASSERT_EQ(next.failure(), "");
  // The network is given back before the new engine serves its first request.
  ExpectNothingLeft(next);
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_EQ(SourceSeenBy(echo), world()["CLIENT_ADDR"]);
  EXPECT_EQ(next.Output(), "");
  RecordProperty("network_back_ms", static_cast<int>(took.count()));
  std::printf("a new engine served, the network given back, %lld ms after it was started\n",
              static_cast<long long>(took.count()));

  // And it connects as usual.
  ExpectConnected(next, ProfileText("global", "out", node.id, {node}));
  EXPECT_EQ(SourceSeenBy(echo), world()["NODE_ADDR"]);
  ExpectDisconnected(next);
  ExpectNothingLeft(next);
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(SessionSandboxTest, AStaleUndoLogWhoseChangesAreGoneIsRemovedWithoutAWord) {
  const std::string log = ClientUndoLog(ns());
  ASSERT_NE(log, "");
  // The log of a connection made when the resolver file held something else.
  std::vector<Command> downs;
  for (const auto& step :
       LinuxAdapterPlan({DnsSetup::Kind::ResolverFile, true, "nameserver 10.99.0.1\n"}, true)
           .steps) {
    downs.push_back(step.Down);
  }
  std::filesystem::create_directories(std::string(kUndoFolder));
  std::ofstream(log, std::ios::binary | std::ios::trunc) << EncodeUndoLog(downs);
  ::chmod(log.c_str(), 0600);

  ClientEngine engine(world(), ::getpid());
  ASSERT_EQ(engine.failure(), "");
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_EQ(engine.Output(), "");
  ExpectNothingLeft(engine);
  EXPECT_EQ(SourceSeenBy("http://" + world()["ECHO_HOST"] + "/"), world()["CLIENT_ADDR"]);
}

// --- the proxy core ending during a connection -------------------------------------------------

// The one proxy core running in `ns` other than `gone`, once there is one.
std::optional<pid_t> WaitForCore(const std::string& ns, pid_t gone) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    const std::vector<pid_t> ids = CoreProcessIds(ns);
    if (ids.size() == 1 && ids[0] != gone) return ids[0];
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

// Repeats a short request from `ns` until it succeeds or `within` has passed since `since`; what
// the destination saw, or empty.
std::string FirstAnswer(const std::string& ns, const std::string& url,
                        std::chrono::steady_clock::time_point since,
                        std::chrono::milliseconds within) {
  while (std::chrono::steady_clock::now() - since < within) {
    const Ran ran = RunIn(ns, {"curl", "-sS", "--max-time", "1", url}, 5s);
    if (ran.code == 0) return Trim(ran.output);
    std::this_thread::sleep_for(50ms);
  }
  return "";
}

TEST_F(SessionSandboxTest, ACoreKilledWhileConnectedIsReplacedAndCarriesNewRequests) {
  ClientEngine engine(world(), ::getpid());
  ASSERT_EQ(engine.failure(), "");
  const NodeSpec node = ShadowsocksNode(world());
  const std::int64_t started =
      ExpectConnected(engine, ProfileText("global", "out", node.id, {node}));
  ASSERT_FALSE(HasFailure()) << engine.Output();
  const std::string echo = "http://" + world()["ECHO_HOST"] + "/";
  EXPECT_EQ(SourceSeenBy(echo), world()["NODE_ADDR"]);

  const std::optional<pid_t> core = WaitForCore(ns(), 0);
  ASSERT_TRUE(core) << engine.Output();
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(*core, SIGKILL), 0);
  EXPECT_EQ(FirstAnswer(ns(), echo, killed, 2s), world()["NODE_ADDR"])
      << "no request crossed the tunnel within 2 s of the kill\n"
      << engine.Output();
  EXPECT_TRUE(WaitForCore(ns(), *core)) << "no new core";

  const json status = ResultOf(engine.Call("status"));
  EXPECT_EQ(status.value("state", ""), "connected") << status;
  EXPECT_EQ(status.value("startedAt", std::int64_t{0}), started);
  ExpectDisconnected(engine);
  ExpectNothingLeft(engine);
}

TEST_F(SessionSandboxTest, ACoreThatKeepsDyingEndsTheConnectionAndGivesTheNetworkBack) {
  ClientEngine engine(world(), ::getpid());
  ASSERT_EQ(engine.failure(), "");
  const NodeSpec node = ShadowsocksNode(world());
  const std::string profile = ProfileText("global", "out", node.id, {node});
  ExpectConnected(engine, profile);
  ASSERT_FALSE(HasFailure()) << engine.Output();
  const std::string echo = "http://" + world()["ECHO_HOST"] + "/";

  // Three exits within a minute are bridged; each replacement is killed once it carries traffic.
  // The fourth is one too many.
  pid_t last = 0;
  for (int round = 1; round <= 4; ++round) {
    const std::optional<pid_t> core = WaitForCore(ns(), last);
    ASSERT_TRUE(core) << "no core to kill in round " << round << "\n" << engine.Output();
    // The engine restarts a core under the core lock, which "traffic" takes too: once it answers,
    // the restart is complete (a core killed before it is ready counts as one that cannot run).
    EXPECT_EQ(engine.Call("traffic").status, 200);
    EXPECT_EQ(FirstAnswer(ns(), echo, std::chrono::steady_clock::now(), 10s), world()["NODE_ADDR"])
        << "round " << round;
    ASSERT_EQ(::kill(*core, SIGKILL), 0);
    last = *core;
  }

  // The app's one-second poll sees the engine disconnect by itself.
  const auto until = std::chrono::steady_clock::now() + 30s;
  RpcReply status = engine.Call("status");
  while (ResultOf(status).value("state", "") != "disconnected" &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(100ms);
    status = engine.Call("status");
  }
  EXPECT_EQ(status.body,
            "{\"result\":{\"available\":true,\"protocolVersion\":1,\"startedAt\":0,"
            "\"state\":\"disconnected\"}}\n")
      << engine.Output();
  ExpectNothingLeft(engine);
  EXPECT_EQ(SourceSeenBy(echo), world()["CLIENT_ADDR"]);
  EXPECT_EQ(engine.Call("httpPort").body, "{\"result\":0}\n");

  // The same engine connects again.
  ExpectConnected(engine, profile);
  EXPECT_EQ(SourceSeenBy(echo), world()["NODE_ADDR"]);
  ExpectDisconnected(engine);
  ExpectNothingLeft(engine);
}

// --- changing node -----------------------------------------------------------------------------

// A program run in `ns` on a thread of its own, so the test can act while it runs.
class RunningIn {
 public:
  RunningIn(const std::string& ns, std::vector<std::string> argv, std::chrono::milliseconds limit)
      : thread_([this, ns, argv = std::move(argv), limit] { ran_ = RunIn(ns, argv, limit); }) {}
  ~RunningIn() {
    if (thread_.joinable()) thread_.join();
  }
  RunningIn(const RunningIn&) = delete;
  RunningIn& operator=(const RunningIn&) = delete;
  const Ran& Wait() {
    if (thread_.joinable()) thread_.join();
    return ran_;
  }

 private:
  Ran ran_;
  std::thread thread_;
};

// Reads a long download slowly but without pause (a small receive buffer, so little is held
// back), until it ends; prints "reset" when the connection ended with a reset (TCP state CLOSE),
// "ended" for any other end and "timeout" after its own 10 s without a byte.
constexpr const char* kSlowDownload = R"(import socket, ssl, sys, time
host = sys.argv[1]
raw = socket.socket()
raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
raw.settimeout(10)
raw.connect((host, 443))
tls = ssl.create_default_context().wrap_socket(raw, server_hostname=host)
tls.sendall(b"GET /__down?bytes=200000000 HTTP/1.1\r\nHost: " + host.encode() + b"\r\n\r\n")
try:
    while tls.recv(16384):
        time.sleep(0.002)
except socket.timeout:
    print("timeout")
    sys.exit()
except OSError:
    pass
state = tls.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 8)[0]
print("reset" if state == 7 else "ended")
)";

// Sends one datagram to a port where nothing answers and waits for an answer; prints "refused"
// when the system reports "port unreachable", "timeout" after 10 s.
constexpr const char* kWaitingDatagram = R"(import socket, sys
udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
udp.connect((sys.argv[1], 9))
udp.settimeout(10)
udp.send(b"anyone?")
try:
    udp.recv(512)
    print("answered")
except ConnectionRefusedError:
    print("refused")
except socket.timeout:
    print("timeout")
)";

// The app changes node as a disconnect and a connect. What the old session carried ends when it
// stops: the download with a reset, a flow waiting for an answer with "port unreachable" (a client
// left waiting would report its own time-out instead). Requests started meanwhile either go
// through or are refused; none waits for its limit.
TEST_F(SessionSandboxTest, ANodeChangeEndsWhatTheOldSessionCarriedAndHangsNothing) {
  ClientEngine engine(world(), ::getpid());
  ASSERT_EQ(engine.failure(), "");
  const NodeSpec trojan = TrojanNode(world());
  const NodeSpec shadowsocks = ShadowsocksNode(world());
  const std::vector<NodeSpec> nodes = {trojan, shadowsocks};
  ExpectConnected(engine, ProfileText("global", "out", trojan.id, nodes));
  ASSERT_FALSE(HasFailure()) << engine.Output();

  // One after the other: their first name lookups must not meet in the core.
  RunningIn download(ns(), {"/usr/bin/python3", "-c", kSlowDownload, world()["SPEED_HOST"]}, 60s);
  std::this_thread::sleep_for(1s);
  RunningIn datagram(ns(), {"/usr/bin/python3", "-c", kWaitingDatagram, world()["ECHO_ADDR"]}, 60s);
  std::this_thread::sleep_for(500ms);
  const std::string echo = "http://" + world()["ECHO_HOST"] + "/";
  std::atomic<bool> changing{true};
  std::vector<Ran> meanwhile;
  std::thread requests([&] {
    while (changing.load()) {
      meanwhile.push_back(RunIn(ns(), {"curl", "-sS", "--max-time", "10", echo}, 20s));
    }
  });

  ExpectDisconnected(engine);
  ExpectConnected(engine, ProfileText("global", "out", shadowsocks.id, nodes));
  changing.store(false);
  requests.join();
  const Ran& downloaded = download.Wait();
  EXPECT_EQ(downloaded.code, 0) << downloaded.output;
  EXPECT_EQ(Trim(downloaded.output), "reset");
  const Ran& waited = datagram.Wait();
  EXPECT_EQ(waited.code, 0) << waited.output;
  EXPECT_EQ(Trim(waited.output), "refused");
  for (const Ran& ran : meanwhile) {
    EXPECT_NE(ran.code, 28) << "a request made during the change waited for its limit";
  }
  EXPECT_EQ(SourceSeenBy(echo), world()["NODE_ADDR"]) << "the new session carries requests";

  ExpectDisconnected(engine);
  ExpectNothingLeft(engine);
}

// --- a client without IPv6 ----------------------------------------------------------------------

// IPv6 switched off in a namespace (for every device and for new ones) until the scope ends, then
// put back as it was.
class Ipv6Off {
 public:
  explicit Ipv6Off(const SandboxWorld& world) : world_(world), ns_(world.client()) {
    for (const char* key : kKeys) {
      const Ran read = RunIn(ns_, {"sysctl", "-n", key});
      if (read.code != 0) {
        failure_ = "sysctl -n " + std::string(key) + ": " + read.output;
        return;
      }
      saved_.push_back(std::string(key) + "=" + Trim(read.output));
    }
    const Ran set = RunIn(
        ns_, {"sysctl", "-q", "-w", std::string(kKeys[0]) + "=1", std::string(kKeys[1]) + "=1"});
    if (set.code != 0) failure_ = "sysctl -w: " + set.output;
  }
  ~Ipv6Off() {
    if (saved_.size() != 2) return;
    const Ran put = RunIn(ns_, {"sysctl", "-q", "-w", saved_[0], saved_[1]});
    EXPECT_EQ(put.code, 0) << "putting back the IPv6 settings of " << ns_ << ": " << put.output;
    EXPECT_EQ(RestoreUplinkIpv6(world_), "");
  }
  Ipv6Off(const Ipv6Off&) = delete;
  Ipv6Off& operator=(const Ipv6Off&) = delete;
  const std::string& failure() const { return failure_; }

 private:
  static constexpr const char* kKeys[] = {"net.ipv6.conf.all.disable_ipv6",
                                          "net.ipv6.conf.default.disable_ipv6"};
  const SandboxWorld& world_;
  std::string ns_;
  std::vector<std::string> saved_;
  std::string failure_;
};

TEST_F(SessionSandboxTest, WithIpv6DisabledTheConnectionCarriesIpv4) {
  Ipv6Off ipv6Off(world());
  ASSERT_EQ(ipv6Off.failure(), "");
  ClientEngine engine(world(), ::getpid());
  ASSERT_EQ(engine.failure(), "");
  const NodeSpec node = TrojanNode(world());
  ExpectConnected(engine, ProfileText("global", "out", node.id, {node}));
  ASSERT_FALSE(HasFailure()) << engine.Output();

  EXPECT_EQ(SourceSeenBy("http://" + world()["ECHO_HOST"] + "/"), world()["NODE_ADDR"]);
  std::vector<std::string> ipv6Changes;
  for (const auto& left : EngineLeftovers(ns())) {
    if (left.find(" -6") != std::string::npos) ipv6Changes.push_back(left);
  }
  EXPECT_EQ(ipv6Changes, std::vector<std::string>{});

  ExpectDisconnected(engine);
  ExpectNothingLeft(engine);
}

// --- the self-check after "connect" -------------------------------------------------------------

// A route the test adds to the client's main table for the length of one case, so that some
// traffic leaves by the uplink while the engine's rules are in place.
class TestRoute {
 public:
  TestRoute(std::string ns, std::vector<std::string> route)
      : ns_(std::move(ns)), route_(std::move(route)) {
    if (route_.empty()) return;
    const Ran added = Ip("add");
    if (added.code != 0) failure_ = "ip route add: " + added.output;
  }
  ~TestRoute() {
    if (route_.empty() || !failure_.empty()) return;
    const Ran removed = Ip("del");
    EXPECT_EQ(removed.code, 0) << "removing the test's route: " << removed.output;
  }
  TestRoute(const TestRoute&) = delete;
  TestRoute& operator=(const TestRoute&) = delete;
  const std::string& failure() const { return failure_; }

 private:
  Ran Ip(const char* verb) const {
    std::vector<std::string> argv{"ip"};
    auto at = route_.begin();
    if (*at == "-6") argv.push_back(*at++);
    argv.insert(argv.end(), {"route", verb});
    argv.insert(argv.end(), at, route_.end());
    return RunIn(ns_, argv);
  }
  std::string ns_;
  std::vector<std::string> route_;
  std::string failure_;
};

// The "checks" member of the status once the self-check has run, and how long after the
// "connect" reply it appeared (null when it did not within 10 s).
std::pair<json, std::chrono::milliseconds> WaitForChecks(ClientEngine& engine) {
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + 10s;
  for (;;) {
    const RpcReply status = engine.Call("status");
    const json result = Member(status, "result");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (result.is_object() && result.contains("checks")) return {result["checks"], took};
    if (std::chrono::steady_clock::now() > until) return {json(), took};
    std::this_thread::sleep_for(10ms);
  }
}

struct LeakCase {
  const char* label;
  const char* mode;
  NodeSpec (*node)(const SandboxWorld&);
  // The test-only route (empty: none); "@GW" / "@GW6" stand for the uplink's gateways.
  std::vector<std::string> route;
  json checks;
};

void PrintTo(const LeakCase& c, std::ostream* out) {
  *out << c.label;
}

class SelfCheck : public SessionSandboxTest, public ::testing::WithParamInterface<LeakCase> {};

TEST_P(SelfCheck, ReportsWhatLeavesByTheUplink) {
  const LeakCase& c = GetParam();
  ASSERT_EQ(RestoreUplinkIpv6(world()), "");
  ASSERT_FALSE(world()["CLIENT_ADDR6"].empty()) << "the world's uplink has no IPv6 to catch";
  std::vector<std::string> route = c.route;
  for (auto& word : route) {
    if (word == "@GW") word = world()["CLIENT_GW"];
    if (word == "@GW6") word = world()["CLIENT_GW6"];
  }
  TestRoute leak(ns(), route);
  ASSERT_EQ(leak.failure(), "");

  ClientEngine engine(world(), ::getpid());
  ASSERT_EQ(engine.failure(), "");
  const NodeSpec node = c.node(world());
  ExpectConnected(engine, ProfileText(c.mode, "out", node.id, {node}));
  ASSERT_FALSE(HasFailure()) << engine.Output();

  const auto [checks, took] = WaitForChecks(engine);
  EXPECT_EQ(checks, c.checks) << engine.Output();
  std::cout << "self-check " << c.label << ": reported " << took.count()
            << " ms after the connect reply\n";
  // The check itself leaves the connection as it was.
  EXPECT_EQ(SourceSeenBy("http://" + world()["ECHO_HOST"] + "/"), world()["NODE_ADDR"]);

  ExpectDisconnected(engine);
  ExpectNothingLeft(engine);
}

const json kAllOk = {{"dns", "ok"}, {"ipv6", "ok"}, {"tcp", "ok"}};

INSTANTIATE_TEST_SUITE_P(
    SandboxNodes, SelfCheck,
    ::testing::Values(
        LeakCase{"RuleTrojan", "rule", TrojanNode, {}, kAllOk},
        LeakCase{"RuleShadowsocks", "rule", ShadowsocksNode, {}, kAllOk},
        LeakCase{"RuleVless", "rule", VlessWsNode, {}, kAllOk},
        LeakCase{"GlobalTrojan", "global", TrojanNode, {}, kAllOk},
        LeakCase{"GlobalShadowsocks", "global", ShadowsocksNode, {}, kAllOk},
        LeakCase{"GlobalVless", "global", VlessWsNode, {}, kAllOk},
        // The previous resolver (the namespace's own resolver file names it) routed past the rules.
        LeakCase{"ResolverLeftDirect",
                 "global",
                 TrojanNode,
                 {"223.5.5.5/32", "via", "@GW", "dev", "eth0"},
                 {{"dns", "leaked"}, {"ipv6", "ok"}, {"tcp", "ok"}}},
        // Global IPv6 routed past the rules.
        LeakCase{"Ipv6LeftDirect",
                 "global",
                 TrojanNode,
                 {"-6", "2000::/3", "via", "@GW6", "dev", "eth0"},
                 {{"dns", "ok"}, {"ipv6", "direct"}, {"tcp", "ok"}}}),
    LabelOf<LeakCase>);

// --- the physical network changing while connected ----------------------------------------------

// The client's uplinks as the world made them (default route via eth0, eth1 up without one),
// put back whatever the test did to them.
class UplinksPutBack {
 public:
  explicit UplinksPutBack(const SandboxWorld& world) : world_(world) {}
  ~UplinksPutBack() {
    const std::string& ns = world_.client();
    EXPECT_EQ(RunIn(ns, {"ip", "link", "set", "eth1", "up"}).code, 0);
    const Ran route =
        RunIn(ns, {"ip", "route", "replace", "default", "via", world_["CLIENT_GW"], "dev", "eth0"});
    EXPECT_EQ(route.code, 0) << "putting the default route back: " << route.output;
  }
  UplinksPutBack(const UplinksPutBack&) = delete;
  UplinksPutBack& operator=(const UplinksPutBack&) = delete;

 private:
  const SandboxWorld& world_;
};

// How long after `since` a request from `client` first crossed the node, asking every 50 ms;
// nothing when none did within 10 s.
std::optional<std::chrono::milliseconds> FirstThroughNode(
    const SandboxWorld& world, std::chrono::steady_clock::time_point since) {
  const std::string url = "http://" + world["ECHO_HOST"] + "/";
  while (std::chrono::steady_clock::now() - since < 10s) {
    const Ran ran = RunIn(world.client(), {"curl", "-sS", "--max-time", "1", url}, 3s);
    if (ran.code == 0 && Trim(ran.output) == world["NODE_ADDR"]) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - since);
    }
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

// A slow download through the tunnel, running while the uplink changes under it; it would take
// minutes and is cut at 20 s, so ending sooner with a failure means the engine reset it.
class SlowDownload {
 public:
  explicit SlowDownload(const SandboxWorld& world)
      : file_("/tmp/tervane-slow-download-" + std::to_string(::getpid())) {
    std::remove(file_.c_str());
    const std::string url = "https://" + world["SPEED_HOST"] + "/__down?bytes=50000000";
    worker_ = std::thread([this, ns = world.client(), url] {
      result_ = RunIn(
          ns, {"curl", "-sS", "--limit-rate", "200k", "--max-time", "20", "-o", file_, url}, 25s);
    });
  }
  ~SlowDownload() {
    if (worker_.joinable()) worker_.join();
    std::remove(file_.c_str());
  }
  // Bytes have arrived: the connection is carried.
  bool UnderWay() const {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      std::error_code error;
      const auto size = std::filesystem::file_size(file_, error);
      if (!error && size > 0) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  SlowDownload(const SlowDownload&) = delete;
  SlowDownload& operator=(const SlowDownload&) = delete;
  // How it ended: curl's code 28 is its own time limit, so the connection was never reset.
  Ran End() {
    worker_.join();
    return result_;
  }

 private:
  std::string file_;
  std::thread worker_;
  Ran result_;
};

std::string MovedDefault(const SandboxWorld& world, const std::string& gateway,
                         const std::string& device) {
  const Ran moved =
      RunIn(world.client(), {"ip", "route", "replace", "default", "via", gateway, "dev", device});
  return moved.code == 0 ? std::string() : moved.output;
}

// Waits until the proxy core running in `ns` is another process than `before` (a rebind starts
// it again); nothing when it did not change within 10 s.
std::optional<std::chrono::milliseconds> CoreReplaced(const std::string& ns,
                                                      const std::vector<pid_t>& before,
                                                      std::chrono::steady_clock::time_point since) {
  while (std::chrono::steady_clock::now() - since < 10s) {
    const auto now = CoreProcessIds(ns);
    if (!now.empty() && now != before) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - since);
    }
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

// Debian's V2Ray ignores the outbounds' interface binding, so in the sandbox the core's traffic
// follows the default route anyway; what shows the engine following is the core started again
// for the new interface and the connections carried before being reset.
TEST_F(SessionSandboxTest, TheConnectionFollowsTheDefaultRouteToAnotherUplinkAndBack) {
  ASSERT_FALSE(world()["CLIENT2_ADDR"].empty()) << "the world has no second uplink";
  UplinksPutBack putBack(world());
  ClientEngine engine(world(), ::getpid());
  ASSERT_EQ(engine.failure(), "");
  const NodeSpec node = TrojanNode(world());
  ExpectConnected(engine, ProfileText("global", "out", node.id, {node}));
  ASSERT_FALSE(HasFailure()) << engine.Output();
  ASSERT_EQ(SourceSeenBy("http://" + world()["ECHO_HOST"] + "/"), world()["NODE_ADDR"]);

  // Back and forth between the uplinks; the fifth move ends on eth1.
  std::vector<std::chrono::milliseconds> rebinds;
  std::vector<std::chrono::milliseconds> requests;
  for (int i = 0; i < 5; ++i) {
    const bool second = i % 2 == 0;
    SCOPED_TRACE(second ? "to eth1" : "to eth0");
    SlowDownload download(world());
    ASSERT_TRUE(download.UnderWay()) << engine.Output();
    const auto cores = CoreProcessIds(ns());
    const auto changed = std::chrono::steady_clock::now();
    ASSERT_EQ(MovedDefault(world(), second ? world()["CLIENT2_GW"] : world()["CLIENT_GW"],
                           second ? "eth1" : "eth0"),
              "");
    const auto rebound = CoreReplaced(ns(), cores, changed);
    ASSERT_TRUE(rebound) << "the core was not bound to the new uplink" << engine.Output();
    const auto request = FirstThroughNode(world(), changed);
    ASSERT_TRUE(request) << "no request crossed the node" << engine.Output();
    const Ran cut = download.End();
    EXPECT_NE(cut.code, 0) << "the download went on across the change";
    EXPECT_NE(cut.code, 28) << "the download was not reset: " << cut.output;
    rebinds.push_back(*rebound);
    requests.push_back(*request);
  }
  std::sort(rebinds.begin(), rebinds.end());
  std::sort(requests.begin(), requests.end());
  std::cout << "uplink change: core bound anew after median " << rebinds[2].count() << " ms ("
            << rebinds.front().count() << "-" << rebinds.back().count()
            << "), first request through the node after median " << requests[2].count() << " ms ("
            << requests.front().count() << "-" << requests.back().count() << ")\n";

  // The only uplink goes away for a while: the connection stays (and its self-check says nothing
  // leaks), and what it carried before is reset once the uplink is back.
  {
    SlowDownload download(world());
    ASSERT_TRUE(download.UnderWay()) << engine.Output();
    ASSERT_EQ(RunIn(ns(), {"ip", "link", "set", "eth1", "down"}).code, 0);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(Member(engine.Call("status"), "result").value("state", ""), "connected");
    // Checked again without a way out: nothing leaves by another interface.
    EXPECT_EQ(WaitForChecks(engine).first, kAllOk) << engine.Output();
    const auto back = std::chrono::steady_clock::now();
    ASSERT_EQ(RunIn(ns(), {"ip", "link", "set", "eth1", "up"}).code, 0);
    ASSERT_EQ(MovedDefault(world(), world()["CLIENT2_GW"], "eth1"), "");
    const auto again = FirstThroughNode(world(), back);
    ASSERT_TRUE(again) << "no request crossed the node after the uplink came back"
                       << engine.Output();
    const Ran cut = download.End();
    EXPECT_NE(cut.code, 28) << "the download was not reset: " << cut.output;
    std::cout << "uplink back: first request through the node after " << again->count() << " ms\n";
  }

  ExpectDisconnected(engine);
  ExpectNothingLeft(engine);
  // Direct again, out by the uplink that carries the default route now.
  EXPECT_EQ(SourceSeenBy("http://" + world()["ECHO_HOST"] + "/"), world()["CLIENT2_ADDR"]);
}

// --- calls refused while connected ------------------------------------------------------------

TEST_F(SessionSandboxTest, WhileConnectedASecondConnectAndClearingAreRefused) {
  ClientEngine engine(world(), ::getpid());
  ASSERT_EQ(engine.failure(), "");
  EXPECT_EQ(engine.Call("status").body,
            "{\"result\":{\"available\":true,\"protocolVersion\":1,\"startedAt\":0,"
            "\"state\":\"disconnected\"}}\n");
  const NodeSpec node = ShadowsocksNode(world());
  const std::string profile = ProfileText("global", "out", node.id, {node});
  const std::int64_t started = ExpectConnected(engine, profile);
  ASSERT_FALSE(HasFailure()) << engine.Output();

  RpcReply again = engine.Call("connect", ProfileText("direct", "out", "", {}));
  EXPECT_EQ(ErrorOf(again), "已有连接正在运行");
  EXPECT_EQ(again.json["result"]["state"], "connected");
  EXPECT_EQ(again.json["result"]["startedAt"], started);

  EXPECT_EQ(engine.Call("clearSavedConfiguration").body,
            "{\"error\":\"请先断开连接\",\"result\":null}\n");
  // Neither call disturbed the running connection.
  EXPECT_EQ(SourceSeenBy("http://" + world()["ECHO_HOST"] + "/"), world()["NODE_ADDR"]);
  const json httpPort = Member(engine.Call("httpPort"), "result");
  EXPECT_TRUE(httpPort.is_number_integer() && httpPort.get<int>() > 0) << httpPort;

  ExpectDisconnected(engine);
  EXPECT_EQ(engine.Call("clearSavedConfiguration").body, "{\"result\":null}\n");
  ExpectNothingLeft(engine);
}

// --- a flood of idle local connections ---------------------------------------------------------

// A local program keeps 1,100 idle connections to the control port open, reopening each the engine
// closes, with the engine held to 1,024 descriptors (hard limit too, so raising it cannot help):
// the owner's calls are answered and a connect through a node works and carries traffic.
TEST_F(SessionSandboxTest, AFloodOfIdleLocalConnectionsLeavesStatusAndConnectWorking) {
  RaiseDescriptorLimit();  // this test's own end of the flood
  ClientEngine engine(world(), ::getpid());
  ASSERT_EQ(engine.failure(), "");
  const rlimit usual{1024, 1024};
  ASSERT_EQ(::prlimit(engine.pid(), RLIMIT_NOFILE, &usual, nullptr), 0) << std::strerror(errno);
  const std::string client = ns();
  testing::IdleFlood flood(engine.port(), 1100, [client](const std::function<void()>& work) {
    std::string why;
    OnThreadIn(client, work, why);
  });
  std::this_thread::sleep_for(1s);  // the flood is open, and its oldest connections cut off

  const auto slowestStatus = [&engine] {
    std::chrono::steady_clock::duration slowest{};
    for (int i = 0; i < 10; ++i) {
      const auto started = std::chrono::steady_clock::now();
      const RpcReply status = engine.Call("status");
      slowest = std::max(slowest, std::chrono::steady_clock::now() - started);
      EXPECT_EQ(status.status, 200) << status.failure;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count();
  };
  const auto idle = slowestStatus();
  const NodeSpec node = ShadowsocksNode(world());
  const auto connectStarted = std::chrono::steady_clock::now();
  ExpectConnected(engine, ProfileText("global", "out", node.id, {node}));
  const auto connectTook = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - connectStarted);
  ASSERT_FALSE(HasFailure()) << engine.Output();
  EXPECT_EQ(SourceSeenBy("http://" + world()["ECHO_HOST"] + "/"), world()["NODE_ADDR"]);
  const auto connected = slowestStatus();
  std::cout << "under a flood of 1,100 idle connections, limit 1,024: slowest status " << idle
            << " ms disconnected, " << connected << " ms connected; connect took "
            << connectTook.count() << " ms; the engine closed " << flood.reopened()
            << " flood connections\n";

  ExpectDisconnected(engine);
  ExpectNothingLeft(engine);
}

}  // namespace
}  // namespace tervane::e2e
