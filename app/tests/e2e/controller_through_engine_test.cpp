// The controller end to end: this program runs inside the sandbox's `client` namespace with the
// build's own service settings, so the controller signs in at the sandbox's service, loads the
// official routes, imports the sandbox's link subscription and connects through a sandbox node
// with the real engine; a request crosses the tunnel, and the network is left as it was.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "../../../engine/tests/prerequisite.h"
#include "bridges/desktop_tunnel/desktop_tunnel.h"
#include "controller/accelerator_controller.h"
#include "controller/connection_rules.h"
#include "e2e/support/client_world.h"
#include "support/memory_stores.h"
#include "support/run_task.h"
#include "ui/view_models/speed_page_view_model.h"

namespace tervane::app {
namespace {

using namespace std::chrono_literals;
using testing::ClientWorld;
using testing::runTask;

// The namespace's network settings: addresses, links, routes and rules of both families, and
// the resolver configuration.
QString networkSnapshot() {
  QString snapshot;
  for (const QStringList& arguments :
       {QStringList{"-br", "addr"}, QStringList{"-4", "route", "show", "table", "all"},
        QStringList{"-6", "route", "show", "table", "all"}, QStringList{"-4", "rule"},
        QStringList{"-6", "rule"}}) {
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    ip.waitForFinished(10000);
    snapshot += QString::fromUtf8(ip.readAllStandardOutput());
  }
  QFile resolver(QStringLiteral("/etc/resolv.conf"));
  if (resolver.open(QIODevice::ReadOnly)) snapshot += QString::fromUtf8(resolver.readAll());
  return snapshot;
}

void idle(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec();
}

// Whether an IPv6 address is still in duplicate address detection: its local route appears only
// afterwards, and the brief address list does not show the difference.
bool addressesTentative() {
  QProcess ip;
  ip.start(QStringLiteral("ip"), {"-6", "addr", "show", "tentative"});
  ip.waitForFinished(10000);
  return !ip.readAllStandardOutput().trimmed().isEmpty();
}

// The snapshot once the namespace has settled (addresses of a world just brought up may still be
// changing): no tentative address, and the same twice half a second apart.
QString settledSnapshot() {
  QString last = networkSnapshot();
  for (int i = 0; i < 20; ++i) {
    idle(500ms);
    const QString next = networkSnapshot();
    if (next == last && !addressesTentative()) break;
    last = next;
  }
  return last;
}

// Applies the tunnel's status until `state` is `target` (the engine reports on its own time).
void waitForState(AcceleratorController& controller, TunnelState target) {
  for (int i = 0; i < 200 && controller.state() != target; ++i) {
    const QVariantMap status = runTask(controller.tunnel().status(), 40s);
    runTask(controller.applyStatus(status));
    if (controller.state() == target) break;
    idle(150ms);
  }
}

TEST(ControllerThroughEngine, SignsInConnectsCarriesTrafficAndLeavesTheNetworkAsItWas) {
  QString unavailable;
  const std::optional<ClientWorld> world = ClientWorld::load(unavailable);
  TERVANE_REQUIRE(unavailable.toStdString());

  const QString before = settledSnapshot();
  QTemporaryDir root;
  DesktopTunnelOptions tunnelOptions;
  tunnelOptions.executable = QStringLiteral(TERVANE_ENGINE_PATH);
  tunnelOptions.temporaryRoot = root.path();
  testing::MemoryLocalStore stores;
  auto controller = std::make_unique<AcceleratorController>(
      std::move(stores.store), std::make_unique<DesktopTunnel>(tunnelOptions));

  // Start-up: a device account and the official routes from the sandbox's service.
  runTask(controller->init(), 60s);
  runTask(controller->reloadAppRoutes(), 60s);
  ASSERT_TRUE(controller->session())
      << controller->errorText().toStdString() << controller->networkMessageText().toStdString();
  EXPECT_TRUE(controller->session()->email().isEmpty());
  ASSERT_TRUE(controller->officialSubscription()) << controller->routesMessageText().toStdString();
  EXPECT_EQ(controller->officialSubscription()->nodes().size(), 2);

  // The user's own subscription, then its Trojan node in global mode.
  runTask(controller->importLinkSubscription((*world)["LINK_SUBSCRIPTION_URL"], true), 60s);
  ASSERT_TRUE(controller->linkEnabled());
  const QList<ProxyNode> nodes = controller->nodes();
  const auto trojan = std::find_if(nodes.begin(), nodes.end(), [](const ProxyNode& node) {
    return node.type() == QStringLiteral("trojan");
  });
  ASSERT_NE(trojan, nodes.end());
  runTask(controller->setMode(ProxyMode::global));
  runTask(controller->select(trojan->id(), Direction::out));

  runTask(controller->toggle(), 150s);
  waitForState(*controller, TunnelState::connected);
  ASSERT_EQ(controller->state(), TunnelState::connected) << controller->errorText().toStdString();
  EXPECT_EQ((*controller->activeConnection())["id"], trojan->id().toStdString());

  // An ordinary request leaves through the node; the traffic series sees it.
  runTask(controller->tick(QDateTime::currentDateTime()));
  EXPECT_EQ(testing::fetch(QStringLiteral("https://") + (*world)["ECHO_HOST"] + "/"),
            (*world)["NODE_ADDR"]);
  QThread::msleep(1100);
  runTask(controller->tick(QDateTime::currentDateTime()));
  EXPECT_GT(controller->traffic().totalDown(), 0);
  EXPECT_GE(controller->traffic().samples().size(), 2u);

  // The speed page measures through the tunnel's local HTTP proxy and names the node.
  {
    SpeedPageViewModel page(*controller, [](int port, SpeedTester::Progress progress) {
      SpeedTestPlan plan = SpeedTestPlan::builtIn();
      plan.downloadBytes = 4'000'000;
      plan.uploadBytes = 2'000'000;
      return std::make_shared<SpeedTester>(port, std::move(progress), plan);
    });
    ASSERT_TRUE(page.viaProxyChosen());
    // The local HTTP proxy leaves through the node too.
    const int httpPort = runTask(controller->tunnel().httpPort(), 40s);
    EXPECT_EQ(testing::fetch(QStringLiteral("https://") + (*world)["ECHO_HOST"] + "/", httpPort),
              (*world)["NODE_ADDR"]);
    // The speed host answers each download 20 ms late, so the latency is one to measure.
    const std::string speedDown = "https://" + (*world)["SPEED_HOST"].toStdString() + "/__down";
    world->admin("POST", "/settings",
                 {{"failures", nlohmann::json::array({{{"prefix", speedDown}, {"delay", 0.02}}})}});
    double highest = 0;
    QObject::connect(&page, &SpeedPageViewModel::changed, [&] {
      if (page.running()) highest = std::max(highest, page.needleValue());
    });
    page.start();
    ASSERT_TRUE(testing::waitFor([&] { return !page.running(); }, 120s));
    world->admin("POST", "/settings", {{"failures", nlohmann::json::array()}});
    ASSERT_EQ(page.error(), QString());
    const auto& result = page.ownResult();
    ASSERT_TRUE(result && result->down && result->up && result->latency);
    EXPECT_TRUE(result->viaProxy);
    EXPECT_EQ(result->route, trojan->name());
    EXPECT_GT(*result->down, 0);
    EXPECT_GT(*result->up, 0);
    EXPECT_GT(*result->latency, 0);
    EXPECT_GT(highest, 0) << "the gauge moved during the run";
    EXPECT_EQ(controller->speedHistory().first(), *result);
    std::cout << "speed through the tunnel: down " << *result->down << " Mbit/s, up " << *result->up
              << " Mbit/s, latency " << *result->latency << " ms\n";
  }

  // A mode change reconnects: one journey for the connection it ended.
  runTask(controller->setMode(ProxyMode::rule), 150s);
  EXPECT_EQ(controller->state(), TunnelState::connected) << controller->errorText().toStdString();
  EXPECT_EQ(controller->journeys().size(), 1);

  // Disconnecting records one more.
  runTask(controller->toggle(), 150s);
  waitForState(*controller, TunnelState::disconnected);
  EXPECT_EQ(controller->state(), TunnelState::disconnected);
  EXPECT_EQ(controller->journeys().size(), 2);
  EXPECT_FALSE(controller->activeConnection());

  // The engine finishes its undo as it exits, after the app let go of it.
  controller.reset();
  QString after = networkSnapshot();
  for (int i = 0; i < 40 && after != before; ++i) {
    idle(250ms);
    after = networkSnapshot();
  }
  EXPECT_EQ(after.toStdString(), before.toStdString());
}

// A large subscription (3,000 nodes, all the sandbox's Shadowsocks node under their own long names)
// measured with the real probe and connected under automatic choice: the profile carries the best
// 64, the engine accepts it and traffic crosses the tunnel.
TEST(ControllerThroughEngine, ALargeSubscriptionConnectsThroughItsBestNodes) {
  QString unavailable;
  const std::optional<ClientWorld> world = ClientWorld::load(unavailable);
  TERVANE_REQUIRE(unavailable.toStdString());

  constexpr int kNodes = 3000;
  const ProxyNode ss = testing::sandboxShadowsocksNode(*world);
  const auto quoted = [](const QString& value) {
    return QString::fromStdString(nlohmann::json(value.toStdString()).dump());
  };
  QString text = QStringLiteral("proxies:\n");
  for (int i = 1; i <= kNodes; ++i) {
    text +=
        QStringLiteral("  - {name: %1, type: ss, server: %2, port: %3, cipher: %4, password: %5}\n")
            .arg(quoted(QStringLiteral("新加坡 SS %1 · IPLC 专线 · 流媒体解锁 · 倍率 1.0")
                            .arg(i, 4, 10, QChar(u'0'))),
                 quoted(ss.server()))
            .arg(ss.port())
            .arg(quoted(ss.method()), quoted(ss.password()));
  }
  QTemporaryDir root;
  DesktopTunnelOptions tunnelOptions;
  tunnelOptions.executable = QStringLiteral(TERVANE_ENGINE_PATH);
  tunnelOptions.temporaryRoot = root.path();
  testing::MemoryLocalStore stores;
  stores.storeLinkSubscription(text, true);
  auto controller = std::make_unique<AcceleratorController>(
      std::move(stores.store), std::make_unique<DesktopTunnel>(tunnelOptions));
  runTask(controller->init(), 60s);
  ASSERT_EQ(controller->nodes().size(), kNodes);
  runTask(controller->setMode(ProxyMode::global));
  runTask(controller->measureNodes(), 60s);
  ASSERT_EQ(controller->latencies().size(), kNodes);

  // Every node in the profile would be over the engine's 1 MiB limit.
  const qsizetype everyNode =
      connectionProfileText(ProxyMode::global, Direction::out, kAutoSelection, controller->nodes())
          .toUtf8()
          .size();
  EXPECT_GT(everyNode, 1024 * 1024);
  const QByteArray profile = controller->profileJson().toUtf8();
  std::cout << "profile of " << kNodes << " nodes: " << everyNode << " bytes with every node, "
            << profile.size() << " bytes as sent\n";

  runTask(controller->toggle(), 150s);
  waitForState(*controller, TunnelState::connected);
  ASSERT_EQ(controller->state(), TunnelState::connected) << controller->errorText().toStdString();
  const auto sent = nlohmann::json::parse(profile.toStdString());
  EXPECT_EQ(sent["nodes"].size(), kAutomaticProfileNodes);
  EXPECT_LT(profile.size(), 64 * 1024);
  EXPECT_EQ(testing::fetch(QStringLiteral("https://") + (*world)["ECHO_HOST"] + "/"),
            (*world)["NODE_ADDR"]);

  runTask(controller->toggle(), 150s);
  waitForState(*controller, TunnelState::disconnected);
  EXPECT_EQ(controller->state(), TunnelState::disconnected);
}

}  // namespace
}  // namespace tervane::app
