// The speed test through the real engine, end to end: this program runs inside the sandbox's
// `client` namespace, starts `tervane-engine` with the app's own tunnel client, connects in global
// mode through a sandbox node, and measures the sandbox's speed host over the engine's local HTTP
// proxy. The node's address at the far end shows the traffic crossed the tunnel.
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <stdexcept>

#include "../../../engine/tests/prerequisite.h"
#include "bridges/desktop_tunnel/desktop_tunnel.h"
#include "core/domain/enums.h"
#include "core/domain/proxy_node.h"
#include "e2e/support/client_world.h"
#include "sources/speedtest/speed_tester.h"
#include "support/run_task.h"

namespace tervane::app {
namespace {

using namespace std::chrono_literals;
using testing::ClientWorld;
using testing::globalProfile;
using testing::runTask;
using testing::sandboxShadowsocksNode;

struct Report {
  SpeedPhase phase;
  double value;
};

struct NodeCase {
  const char* label;
  ProxyNode (*node)(const ClientWorld&);
};

bool accepts(int port) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
  return socket.waitForConnected(2000);
}

// One engine for the whole program, as one app run has: it is started on the first connect.
class SpeedThroughEngine : public ::testing::TestWithParam<NodeCase> {
 protected:
  static void SetUpTestSuite() {
    unavailable_.clear();
    world_ = ClientWorld::load(unavailable_);
    if (!world_) return;
    root_ = std::make_unique<QTemporaryDir>();
    DesktopTunnelOptions options;
    options.executable = QStringLiteral(TERVANE_ENGINE_PATH);
    options.temporaryRoot = root_->path();
    tunnel_ = std::make_unique<DesktopTunnel>(options);
  }

  static void TearDownTestSuite() {
    tunnel_.reset();
    root_.reset();
    world_.reset();
  }

  void SetUp() override { TERVANE_REQUIRE(unavailable_.toStdString()); }

  // Every case leaves the tunnel disconnected, also when it failed half-way.
  void TearDown() override {
    if (!tunnel_) return;
    try {
      runTask(tunnel_->disconnect(), 60s);
    } catch (const std::exception& failure) {
      ADD_FAILURE() << "disconnect: " << failure.what();
    }
  }

  static const ClientWorld& world() { return *world_; }

  QString state() {
    return runTask(tunnel_->status(), 40s).value(QStringLiteral("state")).toString();
  }

  SpeedTestPlan plan() const {
    SpeedTestPlan out = SpeedTestPlan::builtIn();
    out.origin = QUrl(QStringLiteral("https://") + world()["SPEED_HOST"]);
    out.latencySamples = 3;
    out.downloadBytes = 2'000'000;
    out.uploadBytes = 1'000'000;
    return out;
  }

  // The requests the speed host received since the log was cleared: method, path and query.
  QStringList speedRequests() const {
    QStringList out;
    const auto log = world().admin("GET", "/requests");
    for (const auto& entry : log) {
      if (QString::fromStdString(entry.value("host", "")) != world()["SPEED_HOST"]) continue;
      auto line = QString::fromStdString(entry.value("method", "") + " " + entry.value("path", ""));
      const auto query = entry.value("query", "");
      if (!query.empty()) line += "?" + QString::fromStdString(query);
      out.append(line);
    }
    return out;
  }

  inline static std::unique_ptr<DesktopTunnel> tunnel_;

 private:
  inline static std::unique_ptr<QTemporaryDir> root_;
  inline static std::optional<ClientWorld> world_;
  inline static QString unavailable_;
};

TEST_P(SpeedThroughEngine, MeasuresThroughTheNodeAndACancelledRunUploadsNothing) {
  const ProxyNode node = GetParam().node(world());
  runTask(tunnel_->connect(globalProfile(node)), 60s);
  ASSERT_EQ(state(), QStringLiteral("connected"));
  const int port = runTask(tunnel_->httpPort(), 40s);
  ASSERT_GT(port, 0);

  // The proxy's traffic leaves through the node.
  EXPECT_EQ(testing::fetch(QStringLiteral("https://") + world()["ECHO_HOST"] + "/", port),
            world()["NODE_ADDR"]);

  world().admin("POST", "/requests/clear");
  std::vector<Report> reports;
  SpeedTester tester(
      port,
      [&](SpeedPhase phase, double value) {
        reports.push_back({phase, value});
      },
      plan());
  const SpeedResult result = runTask(tester.run(node.displayName()), 120s);

  ASSERT_TRUE(result.down && result.up && result.latency && result.jitter);
  EXPECT_GT(*result.down, 0);
  EXPECT_GT(*result.up, 0);
  EXPECT_GE(*result.latency, 0);
  EXPECT_TRUE(result.viaProxy);
  std::vector<SpeedPhase> order;
  for (const auto& report : reports) {
    if (order.empty() || order.back() != report.phase) order.push_back(report.phase);
  }
  EXPECT_EQ(order, (std::vector<SpeedPhase>{SpeedPhase::latency, SpeedPhase::download,
                                            SpeedPhase::upload, SpeedPhase::done}));
  QStringList expected;
  for (int i = 0; i < 3; ++i) expected.append(QStringLiteral("GET /__down?bytes=0"));
  expected.append(QStringLiteral("GET /__down?bytes=2000000"));
  expected.append(QStringLiteral("POST /__up"));
  EXPECT_EQ(speedRequests(), expected);

  // Cancelled during the download: the figures so far, and an upload that sends nothing.
  std::vector<Report> cancelledReports;
  SpeedTester* running = nullptr;
  SpeedTester cancelled(
      port,
      [&](SpeedPhase phase, double value) {
        cancelledReports.push_back({phase, value});
        if (phase == SpeedPhase::download && value > 0) running->cancel();
      },
      plan());
  running = &cancelled;
  const SpeedResult partial = runTask(cancelled.run(node.displayName()), 120s);
  EXPECT_GT(partial.down.value_or(0), 0);
  EXPECT_EQ(partial.up, 0.0);
  EXPECT_TRUE(partial.latency);
  ASSERT_FALSE(cancelledReports.empty());
  EXPECT_EQ(cancelledReports.back().phase, SpeedPhase::done);

  // Disconnected, the engine's proxy is gone with the tunnel.
  runTask(tunnel_->disconnect(), 60s);
  EXPECT_EQ(state(), QStringLiteral("disconnected"));
  EXPECT_FALSE(accepts(port)) << "the local HTTP proxy still listens after the disconnect";
}

INSTANTIATE_TEST_SUITE_P(Nodes, SpeedThroughEngine,
                         ::testing::Values(NodeCase{"shadowsocks", &sandboxShadowsocksNode}),
                         [](const ::testing::TestParamInfo<NodeCase>& param) {
                           return std::string(param.param.label);
                         });

}  // namespace
}  // namespace tervane::app
