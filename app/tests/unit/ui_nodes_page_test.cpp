// The nodes page's model over a controller with a link subscription in memory: the opening
// measurement, the order and labels of the rows, browsing the other direction, and what a choice
// does to the page.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHash>
#include <QUrl>
#include <functional>

#include "controller/accelerator_controller.h"
#include "support/memory_stores.h"
#include "support/memory_tunnel_bridge.h"
#include "support/offline_controller.h"
#include "support/run_task.h"
#include "ui/texts/app_texts.h"
#include "ui/view_models/nodes_page_view_model.h"

namespace tervane::app {
namespace {

using testing::MemoryTunnelBridge;
using testing::runTask;
using testing::statusOf;
using testing::waitFor;

// Out nodes first in an order that sorting must change; the home nodes by name.
const char* const kSubscription =
    "proxies:\n"
    "  - {name: Slow, type: ss, server: slow.test, port: 1, cipher: c, password: p}\n"
    "  - {name: Lost, type: ss, server: lost.test, port: 1, cipher: c, password: p}\n"
    "  - {name: Edge, type: ss, server: edge.test, port: 1, cipher: c, password: p}\n"
    "  - {name: Beta, type: ss, server: beta.test, port: 1, cipher: c, password: p}\n"
    "  - {name: Alpha, type: ss, server: alpha.test, port: 1, cipher: c, password: p}\n"
    "  - {name: '回国 1', type: ss, server: home1.test, port: 1, cipher: c, password: p}\n"
    "  - {name: '回国 2', type: ss, server: home2.test, port: 1, cipher: c, password: p}\n";

// Server names in the order of the subscription, because the probe is given the host and not the
// node name. The measurement is expected to go through the nodes in this order, not in that of the
// sorted rows.
const QStringList kOutServers = {"slow.test", "lost.test", "edge.test", "beta.test", "alpha.test"};
const QStringList kHomeServers = {"home1.test", "home2.test"};

class NodesPageTest : public ::testing::Test {
 protected:
  NodesPageTest() { storeLink(true); }

  ~NodesPageTest() override {
    page_.reset();
    // Nothing may still run on the controller when it goes.
    waitFor([this] { return !controller_ || (!controller_->busy() && !controller_->measuring()); });
  }

  // A disabled subscription is still stored, but the page is then expected to list nothing from
  // it.
  void storeLink(bool enabled, const char* text = kSubscription) {
    stores_.storeLinkSubscription(QString::fromUtf8(text), enabled);
  }

  // Hands the store and the tunnel to a new controller and keeps a plain pointer to the tunnel for
  // scripting it. That pointer is valid only while the controller lives. As the store is moved
  // away, a test that starts more than once must first reset `stores_` and store the subscription
  // again.
  void start() {
    auto tunnel = std::make_unique<MemoryTunnelBridge>();
    tunnel_ = tunnel.get();
    ControllerOptions options = testing::offlineControllerOptions();
    // Stands in for the network: it notes the host and answers from `latencies_`. A host missing
    // from the table gives an empty optional, the same as a time-out.
    options.latencyProbe = [this](QString host, int) -> QCoro::Task<std::optional<int>> {
      probed_ << host;
      std::optional<int> latency = latencies_.value(host);
      co_return latency;
    };
    options.tunnelPoll = std::chrono::milliseconds(5);
    controller_ = std::make_unique<AcceleratorController>(std::move(stores_.store),
                                                          std::move(tunnel), options);
    runTask(controller_->init());
  }

  void connect() {
    // A failed ASSERT in here ends only this helper, not the test that called it.
    runTask(controller_->toggle());
    ASSERT_EQ(controller_->state(), TunnelState::connected);
  }

  // Creating the page may start the opening measurement, so this waits until the controller has
  // finished measuring. A test therefore sees the final rows and the full list of probed hosts.
  NodesPageViewModel& open() {
    page_ = std::make_unique<NodesPageViewModel>(*controller_);
    QObject::connect(page_.get(), &NodesPageViewModel::closeRequested, [this] { ++closed_; });
    waitFor([this] { return !controller_->measuring(); });
    return *page_;
  }

  // The rows as "name text" (text "-" without a pill, "!" marking the warm colours, "✓" selected).
  QStringList rows() const {
    // For example, a node measured at 151 ms reads "Slow 151 ms!", and a selected one never
    // measured reads "回国 2 -✓".
    QStringList shown;
    for (const auto& row : page_->rows()->rows()) {
      QString line = row.name + u' ' + (row.hasLatency ? row.latencyText : QStringLiteral("-"));
      if (row.latencyWarm) line += u'!';
      if (row.selected) line += QStringLiteral("✓");
      shown << line;
    }
    return shown;
  }

  testing::MemoryLocalStore stores_;
  MemoryTunnelBridge* tunnel_ = nullptr;
  // Keyed by server. 150 and 151 lie on either side of the warm limit. Beta and Alpha tie at 80,
  // with Beta first in the subscription and Alpha first by name, so the two ways to break a tie
  // give different answers.
  QHash<QString, std::optional<int>> latencies_ = {
      {"slow.test", 151}, {"lost.test", std::nullopt}, {"edge.test", 150}, {"beta.test", 80},
      {"alpha.test", 80}, {"home1.test", 40},          {"home2.test", 30}};
  QStringList probed_;
  std::unique_ptr<AcceleratorController> controller_;
  std::unique_ptr<NodesPageViewModel> page_;
  int closed_ = 0;
};

TEST_F(NodesPageTest, OpeningMeasuresNodesNeverMeasuredUnlessConnected) {
  struct Case {
    const char* name;
    bool connected;
    bool measuredBefore;
    QStringList probes;
  };
  const Case cases[] = {
      {"disconnected", false, false, kOutServers},
      {"already measured", false, true, {}},
      {"connected", true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous round moved the store into its controller, so each round needs a fresh one.
    stores_ = {};
    storeLink(true);
    start();
    if (c.measuredBefore) runTask(controller_->measureNodes());
    if (c.connected) connect();
    // Forgets the probes of the measurement made above, so that what remains comes from opening
    // the page.
    probed_.clear();
    NodesPageViewModel& page = open();
    EXPECT_EQ(probed_, c.probes);
    EXPECT_EQ(page.browseDirection(), Direction::out);
    EXPECT_EQ(page.pingEnabled(), !c.connected);
    // The note that browsing only filters shows only while connected.
    EXPECT_EQ(page.connectedNote().isEmpty(), !c.connected);
    // The page refers to the controller and has to go before it; both are gone before the next
    // round replaces the stores.
    page_.reset();
    controller_.reset();
  }
}

TEST_F(NodesPageTest, RowsAreSortedByLatencyWithTimeOutsLast) {
  start();
  open();
  // 150 is cool and 151 warm; equal latencies by name; the time-out last, warm.
  EXPECT_EQ(rows(), QStringList({"Alpha 80 ms", "Beta 80 ms", "Edge 150 ms", "Slow 151 ms!",
                                 "Lost 超时!"}));
  for (const auto& row : page_->rows()->rows()) EXPECT_FALSE(row.flag.isEmpty());
  // Automatic choice is selected and names the node it would use.
  EXPECT_TRUE(page_->autoSelected());
  // The controller's own pick among equals (the earlier in the source) is named.
  EXPECT_EQ(page_->autoSubtitle(), QStringLiteral("按延迟挑最快，掉线自动切换 · 当前 Beta"));
  // The card draws the current node on a line of its own.
  EXPECT_EQ(page_->autoDescription(), QStringLiteral("按延迟挑最快，掉线自动切换"));
  EXPECT_EQ(page_->autoCurrent(), QStringLiteral("当前 Beta"));
  EXPECT_TRUE(page_->autoEnabled());
  EXPECT_TRUE(page_->emptyMessage().isEmpty());

  // The rows and texts of the open page follow the language without a new measurement.
  controller_->setLanguage(AppLanguage::en);
  EXPECT_EQ(rows().last(), QStringLiteral("Lost Timeout!"));
  EXPECT_EQ(page_->autoCurrent(), QStringLiteral("Current Beta"));
}

TEST_F(NodesPageTest, NodesNeverMeasuredHaveNoPill) {
  start();
  connect();
  open();
  // With no latency to compare, the rows fall back to the order of their names.
  EXPECT_EQ(rows(), QStringList({"Alpha -", "Beta -", "Edge -", "Lost -", "Slow -"}));
  EXPECT_FALSE(page_->pingEnabled());
  // A ping while connected must be ignored even when called directly, not merely disabled as a
  // button.
  page_->ping();
  EXPECT_TRUE(probed_.isEmpty());
}

TEST_F(NodesPageTest, BrowsingTheOtherDirectionShowsNoSelectionAndMeasuresWhileDisconnected) {
  for (const bool connected : {false, true}) {
    SCOPED_TRACE(connected ? "connected" : "disconnected");
    stores_ = {};
    storeLink(true);
    start();
    // Measures the outward nodes only. The home nodes stay unmeasured, which is why browsing to
    // them below still has something to probe.
    runTask(controller_->measureNodes());
    runTask(controller_->select(QStringLiteral("Edge"), Direction::out));
    if (connected) connect();
    open();
    // Edge is third, after the two nodes at 80 ms.
    EXPECT_EQ(rows().at(2), QStringLiteral("Edge 150 ms✓"));
    EXPECT_FALSE(page_->autoSelected());
    probed_.clear();

    page_->setBrowseDirection(QStringLiteral("home"));
    waitFor([this] { return !controller_->measuring(); });
    EXPECT_EQ(page_->browseDirection(), Direction::home);
    // Browsing is a filter of the page; the controller keeps its direction, so nothing shown in
    // the other one can be the current choice.
    EXPECT_EQ(controller_->direction(), Direction::out);
    EXPECT_EQ(probed_, connected ? QStringList() : kHomeServers);
    // While connected the home nodes are not probed and have no latencies, so this order applies
    // only when disconnected: 30 ms comes before 40 ms, the reverse of the subscription.
    if (!connected) {
      EXPECT_EQ(rows(), QStringList({"回国 2 30 ms", "回国 1 40 ms"}));
    }
    for (const auto& row : page_->rows()->rows()) EXPECT_FALSE(row.selected);
    EXPECT_FALSE(page_->autoSelected());
    EXPECT_EQ(page_->autoSubtitle(), QStringLiteral("按延迟挑最快，掉线自动切换"));
    EXPECT_EQ(page_->autoCurrent(), QString());
    page_.reset();
    controller_.reset();
  }
}

TEST_F(NodesPageTest, ChoosingAutomaticChoiceAgainClosesWithoutReconnecting) {
  start();
  connect();
  open();
  // Drops the calls made by connect(), which would otherwise hide whether the choice caused any.
  tunnel_->calls.clear();
  page_->selectAuto();
  ASSERT_TRUE(waitFor([this] { return closed_ == 1; }));
  EXPECT_FALSE(tunnel_->calls.contains(QStringLiteral("disconnect")));
  EXPECT_FALSE(tunnel_->calls.contains(QStringLiteral("connect")));
  EXPECT_TRUE(page_->errorText().isEmpty());
}

TEST_F(NodesPageTest, AChoiceInTheOtherDirectionReconnectsAndCloses) {
  start();
  connect();
  open();
  page_->setBrowseDirection(Direction::home);
  tunnel_->calls.clear();
  page_->selectNode(QStringLiteral("回国 2"));
  ASSERT_TRUE(waitFor([this] { return closed_ == 1; }));
  EXPECT_EQ(controller_->direction(), Direction::home);
  EXPECT_EQ(controller_->selection(), QStringLiteral("回国 2"));
  EXPECT_EQ(controller_->state(), TunnelState::connected);
  EXPECT_TRUE(tunnel_->calls.contains(QStringLiteral("disconnect")));
  // Now the browsed direction is the controller's: the choice shows as selected.
  EXPECT_EQ(rows(), QStringList({"回国 1 -", "回国 2 -✓"}));
}

TEST_F(NodesPageTest, AFailedChoiceKeepsThePageOpenWithItsError) {
  start();
  open();
  page_->selectNode(QStringLiteral("Vanished"));
  ASSERT_TRUE(waitFor([this] { return !page_->errorText().isEmpty(); }));
  EXPECT_EQ(page_->errorText(), QStringLiteral("当前方向没有此节点，请刷新线路"));
  // Lets a close request that might still be queued arrive before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(closed_, 0);
  // Choosing a direction clears it.
  page_->setBrowseDirection(Direction::out);
  EXPECT_TRUE(page_->errorText().isEmpty());
}

TEST_F(NodesPageTest, ThePageMayCloseWhileItsChoiceRuns) {
  start();
  connect();
  open();
  // The tunnel takes a poll to stop, so the choice is still running when the page goes.
  tunnel_->scriptedStatus.push_back(statusOf(QStringLiteral("disconnecting")));
  page_->selectNode(QStringLiteral("Slow"));
  // Without this the test could pass with a choice that had already finished before the page went.
  ASSERT_TRUE(controller_->busy());
  page_.reset();
  ASSERT_TRUE(waitFor([this] { return !controller_->busy(); }));
  // The choice belongs to the controller and is completed without the page, while the close
  // request of the destroyed page never arrives.
  EXPECT_EQ(controller_->selection(), QStringLiteral("Slow"));
  EXPECT_EQ(closed_, 0);
}

TEST_F(NodesPageTest, SummaryAndEmptyListPerSourceAndLanguage) {
  struct Case {
    bool linkEnabled;
    AppLanguage language;
    QString summary;
    QString empty;
  };
  // The subscription has seven nodes, but the summary counts the five of the browsed direction.
  const Case cases[] = {
      {true, AppLanguage::zh, QStringLiteral("链接订阅 · 5 条稳定线路 · 按实测延迟排序"), {}},
      {true, AppLanguage::en, QStringLiteral("URL Sub · 5 routes · Sorted by latency"), {}},
      // The app routes were never loaded: nothing to list yet.
      {false, AppLanguage::zh, QStringLiteral("0 条稳定线路 · 按实测延迟排序"),
       QStringLiteral("线路准备中…")},
      {false, AppLanguage::en, QStringLiteral("0 routes · Sorted by latency"),
       QStringLiteral("Preparing routes…")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary.toStdString());
    stores_ = {};
    storeLink(c.linkEnabled);
    start();
    controller_->setLanguage(c.language);
    open();
    EXPECT_EQ(page_->summary(), c.summary);
    EXPECT_EQ(page_->emptyMessage(), c.empty);
    EXPECT_EQ(page_->autoEnabled(), c.linkEnabled);
    page_.reset();
    controller_.reset();
  }
}

TEST_F(NodesPageTest, AnEmptyDirectionOfTheLinkSubscriptionHasNoRoutes) {
  // Replaces the subscription stored by the fixture's constructor with one that has a single
  // outward node, which leaves the home direction empty.
  stores_ = {};
  storeLink(true,
            "proxies:\n  - {name: Only, type: ss, server: only.test, port: 1, cipher: c, "
            "password: p}\n");
  start();
  open();
  page_->setBrowseDirection(Direction::home);
  // Not "preparing": without app routes loaded, the link subscription is still the source.
  EXPECT_EQ(page_->emptyMessage(), QStringLiteral("当前方向暂无稳定线路"));
  // Automatic choice has nothing to choose from in an empty direction, so it is disabled.
  EXPECT_FALSE(page_->autoEnabled());
  EXPECT_TRUE(page_->rows()->rows().isEmpty());
}

}  // namespace
}  // namespace tervane::app
