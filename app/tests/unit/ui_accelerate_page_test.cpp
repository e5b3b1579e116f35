// The accelerate page's values as the controller's members change: titles and hints, the main
// button, the portal, the node row, and the model over a live controller.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QUrl>

#include "controller/accelerator_controller.h"
#include "support/memory_stores.h"
#include "support/memory_tunnel_bridge.h"
#include "support/offline_controller.h"
#include "support/run_task.h"
#include "ui/view_models/accelerate_page_state.h"
#include "ui/view_models/accelerate_page_view_model.h"

namespace tervane::app {
namespace {

using testing::MemoryTunnelBridge;
using testing::runTask;
using testing::statusOf;

// Routes loaded through the official source, not connected.
AccelerateInputs readyInputs() {
  AccelerateInputs in;
  // Members not set here keep their defaults, and the cases below count on them: disconnected,
  // automatic choice of node, Chinese texts. A test that needs something else changes its own
  // copy.
  in.connectionReady = true;
  in.officialSubscription = true;
  in.nodesEmpty = false;
  in.displayNodeName = QStringLiteral("香港 稳定线路");
  in.displayNodeLatency = 42;
  return in;
}

TEST(AcceleratePageState, FirstRouteLoadShowsPreparationOnly) {
  // Default inputs stand for an app that has no routes yet; readyInputs() would hide the
  // preparation behind loaded routes.
  AccelerateInputs in;
  in.reloading = true;
  const auto page = deriveAcceleratePage(in);
  EXPECT_TRUE(page.preparing);
  EXPECT_EQ(page.detailsTitle, QStringLiteral("正在准备线路…"));
  EXPECT_EQ(page.buttonLabel, QStringLiteral("正在准备线路…"));
  EXPECT_FALSE(page.buttonEnabled);
  EXPECT_EQ(page.buttonLook, ButtonLook::muted);
  // A reload is already running, so the link that would start one is not offered.
  EXPECT_FALSE(page.reloadLink);
  EXPECT_FALSE(page.pulseActive);
  // The ring stands for the progress by itself; no badge icon is given with it.
  EXPECT_TRUE(page.progressRing);
  EXPECT_TRUE(page.badgeIcon.isEmpty());
  EXPECT_EQ(page.nodeSubtitle, QStringLiteral("正在加载线路…"));
}

TEST(AcceleratePageState, TitlesAndHintsWhenNotConnected) {
  struct Case {
    const char* name;
    // A std::function, so that lambdas with and without captures fit the same table. Those with
    // captures refer to the strings network and routes below, which live as long as the table
    // does.
    std::function<void(AccelerateInputs&)> change;
    QString title;
    QString hint;
    bool reloadLink;
  };
  const QString network = QStringLiteral("网络不可用，请检查网络后重试");
  const QString routes = QStringLiteral("线路加载失败");
  const Case cases[] = {
      {"network message, official source",
       [&](AccelerateInputs& in) {
         in.connectionReady = false;
         // The page does not repeat this message. Its presence selects the page's own title and
         // hint, and the reload link stays away because the main button becomes the reload, as the
         // next test shows.
         in.networkMessage = network;
       },
       QStringLiteral("无法连接服务"), QStringLiteral("暂时连不上泰梵服务，请检查网络后重新加载"),
       false},
      {"network message ignored by the link source",
       [&](AccelerateInputs& in) {
         in.connectionReady = false;
         in.linkEnabled = true;
         in.networkMessage = network;
         // With the link source on, the network message is passed over and the hint is the routes
         // message itself, now with the reload link.
         in.routesMessage = routes;
       },
       QStringLiteral("线路待就绪"), routes, true},
      {"not ready, nothing said", [](AccelerateInputs& in) { in.connectionReady = false; },
       QStringLiteral("线路待就绪"), QStringLiteral("线路就绪后即可开始加速"), true},
      {"ready", [](AccelerateInputs&) {}, QStringLiteral("轻点启航"),
       QStringLiteral("点击泰梵或下方按钮，一键加速"), false},
      {"failed", [](AccelerateInputs& in) { in.state = TunnelState::failed; },
       QStringLiteral("连接未成功"), QStringLiteral("点击泰梵或下方按钮，一键加速"), false},
      {"connecting", [](AccelerateInputs& in) { in.state = TunnelState::connecting; },
       QStringLiteral("正在连接…"), QStringLiteral("请稍候…"), false},
      {"strict quota refresh failed",
       [](AccelerateInputs& in) {
         // The notice takes the place of the hint alone; the title still says that the page is
         // ready.
         in.quotaNotice = QStringLiteral("暂时无法确认流量额度，请重试");
       },
       QStringLiteral("轻点启航"), QStringLiteral("暂时无法确认流量额度，请重试"), false},
      {"engine missing",
       [](AccelerateInputs& in) {
         // The texts are those of "not ready, nothing said", but without the reload link: loading
         // routes again would not bring the engine back.
         in.available = false;
         in.connectionReady = false;
       },
       QStringLiteral("线路待就绪"), QStringLiteral("线路就绪后即可开始加速"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that no change carries over to the next one.
    AccelerateInputs in = readyInputs();
    c.change(in);
    const auto page = deriveAcceleratePage(in);
    EXPECT_EQ(page.detailsTitle, c.title);
    EXPECT_EQ(page.detailsHint, c.hint);
    EXPECT_EQ(page.reloadLink, c.reloadLink);
    // The note about an unsupported platform depends on the engine alone, so just the last case
    // shows it.
    EXPECT_EQ(page.unsupportedNote, !in.available);
  }
}

// The service did not answer the last call and nothing runs: the page says so and its main button
// is the reload, in both languages; a reload in progress is shown as preparation again.
TEST(AcceleratePageState, AnUnreachableServiceOffersTheReload) {
  // The steps below keep changing this one object, so each starts from what the steps before it
  // left behind.
  AccelerateInputs in;
  in.networkMessage = QStringLiteral("请先允许 App 联网，网络恢复后可重新加载");
  auto page = deriveAcceleratePage(in);
  EXPECT_EQ(page.detailsTitle, QStringLiteral("无法连接服务"));
  EXPECT_EQ(page.buttonLabel, QStringLiteral("重新加载"));
  EXPECT_TRUE(page.buttonReloads);
  EXPECT_TRUE(page.buttonEnabled);
  EXPECT_FALSE(page.buttonSpinner);
  EXPECT_EQ(page.buttonIcon, QStringLiteral("refresh"));
  EXPECT_EQ(page.buttonLook, ButtonLook::filledBlue);
  EXPECT_EQ(page.badgeIcon, QStringLiteral("cloud_off"));
  EXPECT_FALSE(page.reloadLink);
  // The portal stays off although the button is on: the button reloads here, while the portal has
  // no connection to start.
  EXPECT_FALSE(page.portalEnabled);

  in.english = true;
  page = deriveAcceleratePage(in);
  EXPECT_EQ(page.detailsTitle, QStringLiteral("Service unreachable"));
  EXPECT_EQ(page.detailsHint,
            QStringLiteral("Can't reach the Tervane service. Check your network, then reload."));
  EXPECT_EQ(page.buttonLabel, QStringLiteral("Reload"));

  // The network message is still set, yet the running reload wins: the button is disabled and no
  // longer acts as a reload, so it cannot be started twice.
  in.reloading = true;
  page = deriveAcceleratePage(in);
  EXPECT_FALSE(page.buttonReloads);
  EXPECT_FALSE(page.buttonEnabled);
  EXPECT_EQ(page.buttonLabel, QStringLiteral("Preparing routes…"));
  EXPECT_EQ(page.detailsTitle, QStringLiteral("Preparing routes…"));

  // The link source does not depend on the service; the engine missing leaves nothing to offer.
  in.reloading = false;
  in.linkEnabled = true;
  EXPECT_FALSE(deriveAcceleratePage(in).buttonReloads);
  // Turned off again so that the missing engine is the one difference from the first step, where
  // the button did reload.
  in.linkEnabled = false;
  in.available = false;
  EXPECT_FALSE(deriveAcceleratePage(in).buttonReloads);
  EXPECT_FALSE(deriveAcceleratePage(in).buttonEnabled);
}

TEST(AcceleratePageState, MainButtonPortalAndRocketFollowTheState) {
  // One row for each state, with disconnected given twice because it depends on whether the routes
  // are ready. All rows start from readyInputs(), so no message or reload interferes.
  struct Case {
    TunnelState state;
    bool ready;
    QString label;
    QString englishLabel;
    QString icon;
    bool spinner;
    ButtonLook look;
    QRgb colour;
    double offsetY;
    double opacity;
    bool pulse;
    bool exhaust;
  };
  const Case cases[] = {
      {TunnelState::disconnected, false, QStringLiteral("正在准备线路…"),
       QStringLiteral("Preparing routes…"), QStringLiteral("hourglass_empty"), false,
       ButtonLook::muted, 0xFF3869ED, 0, 1, false, false},
      {TunnelState::disconnected, true, QStringLiteral("点我加速"),
       QStringLiteral("Tap to Connect VPN"), QStringLiteral("power_settings_new"), false,
       ButtonLook::filledBlue, 0xFF3869ED, 0, 1, true, false},
      {TunnelState::connecting, true, QStringLiteral("正在连接…"),
       QStringLiteral("Connecting VPN…"), QStringLiteral("power_settings_new"), true,
       ButtonLook::muted, 0xFF3869ED, 0, 1, false, false},
      {TunnelState::connected, true, QStringLiteral("断开加速"), QStringLiteral("Disconnect VPN"),
       QStringLiteral("stop"), false, ButtonLook::outlinedGreen, 0xFF17876B, -0.08, 1, false, true},
      {TunnelState::disconnecting, true, QStringLiteral("正在断开…"),
       QStringLiteral("Disconnecting…"), QStringLiteral("power_settings_new"), true,
       ButtonLook::muted, 0xFF3869ED, 0.08, 0.45, false, false},
      {TunnelState::failed, true, QStringLiteral("重新连接"), QStringLiteral("Retry VPN"),
       QStringLiteral("replay"), false, ButtonLook::filledOrange, 0xFFB65B27, 0, 0.7, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label.toStdString());
    AccelerateInputs in = readyInputs();
    in.state = c.state;
    in.connectionReady = c.ready;
    const auto page = deriveAcceleratePage(in);
    EXPECT_EQ(page.buttonLabel, c.label);
    EXPECT_EQ(page.buttonSpinner, c.spinner);
    // A spinner takes the icon's place, so the icons that the table gives for connecting and
    // disconnecting are not compared.
    if (!c.spinner) {
      EXPECT_EQ(page.buttonIcon, c.icon);
      EXPECT_EQ(page.badgeIcon, c.icon);
    }
    // Button and portal are two ways to the same action in these states, so they must be enabled
    // together. They part when the button is a reload, as in the test above.
    EXPECT_EQ(page.buttonEnabled, page.portalEnabled);
    EXPECT_EQ(page.buttonLook, c.look);
    // The colours are written as 0xAARRGGBB; the leading FF means fully opaque. A QColor without
    // that alpha value would not compare equal.
    EXPECT_EQ(page.stateColor.rgba(), c.colour);
    EXPECT_DOUBLE_EQ(page.rocketOffsetY, c.offsetY);
    EXPECT_DOUBLE_EQ(page.rocketOpacity, c.opacity);
    // The pulse invites a tap, so it runs in the two rows where a tap starts a connection:
    // disconnected with routes ready, and failed. The exhaust belongs to the connected row.
    EXPECT_EQ(page.pulseActive, c.pulse);
    EXPECT_EQ(page.exhaust, c.exhaust);
    in.english = true;
    EXPECT_EQ(deriveAcceleratePage(in).buttonLabel, c.englishLabel);
  }
}

TEST(AcceleratePageState, NodeSwitchWhileConnectedLocksTheControls) {
  AccelerateInputs in = readyInputs();
  in.state = TunnelState::connected;
  // Busy while still connected is what a change of node looks like: the state does not leave
  // connected, so the label remains the one for disconnecting. What changes is the spinner, the
  // ring and the locked controls, and the exhaust stops although the connected row above has it.
  in.busy = true;
  const auto page = deriveAcceleratePage(in);
  EXPECT_EQ(page.buttonLabel, QStringLiteral("断开加速"));
  EXPECT_TRUE(page.buttonSpinner);
  EXPECT_FALSE(page.buttonEnabled);
  EXPECT_FALSE(page.modeEnabled);
  EXPECT_FALSE(page.portalEnabled);
  EXPECT_TRUE(page.progressRing);
  EXPECT_FALSE(page.exhaust);
  EXPECT_EQ(page.portalTooltip, QStringLiteral("连接状态切换中"));
}

TEST(AcceleratePageState, CompactBelow740LogicalPixels) {
  AccelerateInputs in = readyInputs();
  // 739 is the last compact height and 740 the first full one, so the pair pins the limit exactly.
  // Portal and rocket both shrink by 28 (184 to 156, 174 to 146), which keeps the portal 10 larger
  // than the rocket in either layout.
  in.windowHeight = 739;
  auto page = deriveAcceleratePage(in);
  EXPECT_TRUE(page.compact);
  EXPECT_EQ(page.portalHeight, 156);
  EXPECT_EQ(page.rocketSize, 146);
  EXPECT_EQ(page.detailsTitleSize, 22);
  in.windowHeight = 740;
  page = deriveAcceleratePage(in);
  EXPECT_FALSE(page.compact);
  EXPECT_EQ(page.portalHeight, 184);
  EXPECT_EQ(page.rocketSize, 174);
  EXPECT_EQ(page.detailsTitleSize, 25);
}

TEST(AcceleratePageState, NodeRowSubtitles) {
  struct Case {
    const char* name;
    std::function<void(AccelerateInputs&)> change;
    QString title;
    QString subtitle;
  };
  // Clears name and latency together, the state in which no node has been chosen. The cases then
  // differ in the reason for it, which is what the subtitle has to tell.
  const auto noNode = [](AccelerateInputs& in) {
    in.displayNodeName.reset();
    in.displayNodeLatency.reset();
  };
  const Case cases[] = {
      {"direct mode", [](AccelerateInputs& in) { in.mode = ProxyMode::direct; },
       QStringLiteral("自动选择"), QStringLiteral("直连模式不经过节点")},
      {"routes loading",
       [&](AccelerateInputs& in) {
         noNode(in);
         // With neither official routes nor the link source, no routes exist yet, and without a
         // message that counts as still loading.
         in.officialSubscription = false;
       },
       QStringLiteral("自动选择"), QStringLiteral("正在加载线路…")},
      {"routes failed",
       [&](AccelerateInputs& in) {
         noNode(in);
         in.officialSubscription = false;
         // Any text would do: the message's presence turns "loading" into "failed", and its words
         // do not reach the node row.
         in.routesMessage = QStringLiteral("x");
       },
       QStringLiteral("自动选择"), QStringLiteral("线路加载失败，请在“我的”查看")},
      {"service unreachable before the first routes",
       [&](AccelerateInputs& in) {
         noNode(in);
         in.officialSubscription = false;
         in.connectionReady = false;
         in.networkMessage = QStringLiteral("请先允许 App 联网，网络恢复后可重新加载");
       },
       QStringLiteral("自动选择"), QStringLiteral("无法连接服务")},
      {"measuring", noNode, QStringLiteral("自动选择"), QStringLiteral("出海 · 正在测速…")},
      {"every node timed out",
       [&](AccelerateInputs& in) {
         noNode(in);
         // Nodes exist, but none answered. Without this flag the same inputs read as a measurement
         // in progress, as in the case before.
         in.nodesAllTimedOut = true;
       },
       QStringLiteral("自动选择"), QStringLiteral("出海 · 暂无稳定线路")},
      {"link source, every node timed out",
       [&](AccelerateInputs& in) {
         noNode(in);
         in.officialSubscription = false;
         // The link source counts as having routes by itself, so the row does not fall back to
         // "loading" although the official subscription is off.
         in.linkEnabled = true;
         in.nodesAllTimedOut = true;
       },
       QStringLiteral("自动选择"), QStringLiteral("出海 · 暂无稳定线路")},
      {"every node timed out, measured again",
       [&](AccelerateInputs& in) {
         noNode(in);
         in.nodesAllTimedOut = true;
         // A new measurement outranks the old result, so the row goes back to saying that it
         // measures.
         in.measuring = true;
       },
       QStringLiteral("自动选择"), QStringLiteral("出海 · 正在测速…")},
      {"no nodes",
       [&](AccelerateInputs& in) {
         noNode(in);
         in.nodesEmpty = true;
         // The direction chooses the prefix. It is changed here so that both directions are
         // covered; the other cases show the outbound one.
         in.direction = Direction::home;
       },
       QStringLiteral("自动选择"), QStringLiteral("回国 · 暂无稳定线路")},
      {"automatic with latency", [](AccelerateInputs&) {}, QStringLiteral("自动选择"),
       QStringLiteral("出海 · 当前：香港 稳定线路 · 42 ms")},
      {"automatic under a millisecond", [](AccelerateInputs& in) { in.displayNodeLatency = 0; },
       QStringLiteral("自动选择"), QStringLiteral("出海 · 当前：香港 稳定线路 · <1 ms")},
      {"manual without latency",
       [](AccelerateInputs& in) {
         // In manual mode the node's name moves into the title, and the subtitle is left with the
         // direction and, if known, the latency. Here there is none, so the separator must go as
         // well.
         in.automatic = false;
         in.displayNodeLatency.reset();
       },
       QStringLiteral("香港 稳定线路"), QStringLiteral("出海")},
      {"manual node gone",
       [&](AccelerateInputs& in) {
         // A manual choice whose node has no name left gets a general title rather than an empty
         // one.
         in.automatic = false;
         noNode(in);
       },
       QStringLiteral("手动节点"), QStringLiteral("出海 · 正在测速…")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccelerateInputs in = readyInputs();
    c.change(in);
    const auto page = deriveAcceleratePage(in);
    EXPECT_EQ(page.nodeTitle, c.title);
    EXPECT_EQ(page.nodeSubtitle, c.subtitle);
    // The icon follows the way of choosing alone, whatever the subtitle says about routes or
    // latency.
    EXPECT_EQ(page.nodeIcon, in.automatic ? QStringLiteral("bolt") : QStringLiteral("dns"));
  }
  AccelerateInputs english = readyInputs();
  // The node's name comes from the routes and is not translated; the words around it are.
  english.english = true;
  EXPECT_EQ(deriveAcceleratePage(english).nodeSubtitle,
            QStringLiteral("Global · Current: 香港 稳定线路 · 42 ms"));
}

TEST(AcceleratePageState, ElapsedTimeOnlyWhileConnected) {
  AccelerateInputs in = readyInputs();
  in.startedAt = QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0));
  // The difference is 1 h 2 min 3.9 s. The expected 01:02:03 shows that a part of a second is cut
  // off, not rounded up.
  in.now = QDateTime(QDate(2026, 12, 15), QTime(11, 2, 3, 900));
  // Both times are set, yet nothing is shown, because the state is not connected.
  EXPECT_TRUE(deriveAcceleratePage(in).elapsed.isEmpty());
  in.state = TunnelState::connected;
  EXPECT_EQ(deriveAcceleratePage(in).elapsed, QStringLiteral("01:02:03"));
  // Connected without a start time is possible too, and must give an empty text rather than a
  // made-up duration.
  in.startedAt.reset();
  EXPECT_TRUE(deriveAcceleratePage(in).elapsed.isEmpty());
}

TEST(AcceleratePageState, TheLeakCheckLine) {
  // Each row gives the three words of the self-check and the line they lead to. "blocked" counts
  // as protected for IPv6, since traffic that cannot leave cannot leak. When everything is well
  // the line names DNS and IPv6; TCP appears only when something is wrong with it.
  const struct {
    const char* dns;
    const char* ipv6;
    const char* tcp;
    bool warning;
    const char* chinese;
    const char* english;
  } cases[] = {
      {"ok", "ok", "ok", false, "已防泄漏：DNS · IPv6", "Leak-protected: DNS · IPv6"},
      {"ok", "blocked", "ok", false, "已防泄漏：DNS · IPv6", "Leak-protected: DNS · IPv6"},
      {"leaked", "ok", "ok", true, "检测到泄漏：DNS", "Leak detected: DNS"},
      {"leaked", "direct", "direct", true, "检测到泄漏：DNS · IPv6 · TCP",
       "Leak detected: DNS · IPv6 · TCP"},
      // A leak is named before what could not be checked.
      {"unanswered", "direct", "ok", true, "检测到泄漏：IPv6", "Leak detected: IPv6"},
      {"unanswered", "ok", "failed", true, "防泄漏检查未通过：DNS · TCP",
       "Leak check incomplete: DNS · TCP"},
      // A word this app does not know is no proof of protection.
      {"ok", "later", "ok", true, "防泄漏检查未通过：IPv6", "Leak check incomplete: IPv6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dns) + " " + c.ipv6 + " " + c.tcp);
    AccelerateInputs in = readyInputs();
    in.state = TunnelState::connected;
    // The findings are built through leakFindingsOf() and not by hand, so the keys dns, ipv6 and
    // tcp are tested along with the texts. The words are plain ASCII, for which Latin-1 is enough;
    // the expected Chinese lines need UTF-8.
    in.leakChecks = leakFindingsOf({{QStringLiteral("dns"), QString::fromLatin1(c.dns)},
                                    {QStringLiteral("ipv6"), QString::fromLatin1(c.ipv6)},
                                    {QStringLiteral("tcp"), QString::fromLatin1(c.tcp)}});
    auto page = deriveAcceleratePage(in);
    EXPECT_EQ(page.leakLine, QString::fromUtf8(c.chinese));
    EXPECT_EQ(page.leakWarning, c.warning);
    in.english = true;
    EXPECT_EQ(deriveAcceleratePage(in).leakLine, QString::fromUtf8(c.english));
  }

  // Nothing before the check has run, and nothing once disconnected.
  AccelerateInputs in = readyInputs();
  in.state = TunnelState::connected;
  // An empty map gives no findings at all, not findings with empty words; those would read as an
  // incomplete check.
  in.leakChecks = leakFindingsOf({});
  EXPECT_FALSE(in.leakChecks);
  EXPECT_TRUE(deriveAcceleratePage(in).leakLine.isEmpty());
  // Good findings are set on purpose: the line has to vanish because of the state, even when
  // results of the last connection are still there.
  in.leakChecks = LeakFindings{QStringLiteral("ok"), QStringLiteral("ok"), QStringLiteral("ok")};
  in.state = TunnelState::disconnected;
  EXPECT_TRUE(deriveAcceleratePage(in).leakLine.isEmpty());
}

class AcceleratePageModelTest : public ::testing::Test {
 protected:
  AcceleratePageModelTest() {
    auto tunnel = std::make_unique<MemoryTunnelBridge>();
    // The pointer is taken before the bridge is moved into the controller, which owns it from then
    // on. It is valid as long as controller_ is.
    tunnel_ = tunnel.get();
    ControllerOptions options = testing::offlineControllerOptions();
    controller_ = std::make_unique<AcceleratorController>(std::move(stores_.store),
                                                          std::move(tunnel), options);
    // Run to its end before the model exists, so the model starts from a settled controller.
    runTask(controller_->init());
    // The clock reads now_ through this, so a test moves time by assigning now_ and never waits.
    model_ = std::make_unique<AcceleratePageViewModel>(*controller_, [this] { return now_; });
  }

  ~AcceleratePageModelTest() override {
    // The model goes first because it refers to the controller. The rounds of event processing
    // then let queued work finish while the controller and the other members still exist.
    model_.reset();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  testing::MemoryLocalStore stores_;
  MemoryTunnelBridge* tunnel_ = nullptr;
  QDateTime now_ = QDateTime(QDate(2026, 12, 15), QTime(12, 0, 0));
  // Declared before model_, and so destroyed after it, which keeps the model's reference valid in
  // every order of teardown.
  std::unique_ptr<AcceleratorController> controller_;
  std::unique_ptr<AcceleratePageViewModel> model_;
};

// The link subscription's nodes all time out: the node row stops saying that it measures.
TEST(AcceleratePageModel, EveryNodeTimedOutIsNoLongerTesting) {
  // Built without the fixture: the stored subscription and the probe have to be in place before
  // the controller is made.
  testing::MemoryLocalStore stores;
  stores.storeLinkSubscription(
      QStringLiteral("proxies:\n"
                     "  - {name: A, type: ss, server: a.test, port: 1, cipher: c, password: p}\n"
                     "  - {name: B, type: ss, server: b.test, port: 1, cipher: c, password: p}\n"),
      true);
  ControllerOptions options = testing::offlineControllerOptions();
  // Answers for every node that no latency was found, at once and without a network. The nodes'
  // host names are therefore not contacted.
  options.latencyProbe = [](QString, int) -> QCoro::Task<std::optional<int>> {
    co_return std::nullopt;
  };
  AcceleratorController controller(std::move(stores.store), std::make_unique<MemoryTunnelBridge>(),
                                   options);
  runTask(controller.init());
  AcceleratePageViewModel model(controller, {});
  EXPECT_EQ(model.nodeSubtitle(), QStringLiteral("出海 · 正在测速…"));
  // Before this call no result exists and the row says that it measures; afterwards both nodes
  // have timed out, and the same row must report that no route is stable.
  runTask(controller.measureNodes());
  EXPECT_EQ(model.nodeSubtitle(), QStringLiteral("出海 · 暂无稳定线路"));
}

TEST_F(AcceleratePageModelTest, FollowsTheControllerAndTheClock) {
  int changes = 0;
  // Counted but compared only with zero below: how many signals one status causes is not part of
  // the promise.
  QObject::connect(model_.get(), &AcceleratePageViewModel::changed, [&] { ++changes; });
  QVariantMap status = statusOf("connected");
  // In milliseconds since the epoch. 11:59:30 is 30 seconds before the fixture's clock, which
  // gives the 00:00:30 below; both are local times, so the time zone of the machine does not
  // matter.
  status.insert(QStringLiteral("startedAt"),
                QDateTime(QDate(2026, 12, 15), QTime(11, 59, 30)).toMSecsSinceEpoch());
  runTask(controller_->applyStatus(status));
  EXPECT_GT(changes, 0);
  EXPECT_TRUE(model_->connected());
  EXPECT_EQ(model_->stateLabel(), QStringLiteral("已启航"));
  EXPECT_EQ(model_->elapsed(), QStringLiteral("00:00:30"));
  // Connected without any traffic reads as zero; the dash is kept for the disconnected state at
  // the end of the test.
  EXPECT_EQ(model_->downloadRate(), QStringLiteral("0 B/s"));
  now_ = now_.addSecs(1);
  // Needed because nothing tells the model that now_ has moved.
  model_->refresh();
  EXPECT_EQ(model_->elapsed(), QStringLiteral("00:00:31"));

  // No refresh() follows: the model must pick up the new language from the controller by itself.
  controller_->setLanguage(AppLanguage::en);
  EXPECT_EQ(model_->stateLabel(), QStringLiteral("Connected"));
  EXPECT_EQ(model_->modeLabels(), QStringList({QStringLiteral("Smart"), QStringLiteral("Global"),
                                               QStringLiteral("Direct")}));
  // Below the limit of 740, so the height given to the model has to reach the derived page.
  model_->setWindowHeight(700);
  EXPECT_TRUE(model_->compact());

  // The engine's self-check arrives with a later status of the same connection.
  EXPECT_TRUE(model_->leakLine().isEmpty());
  // Added to the same map, so startedAt is unchanged and the status belongs to the connection
  // already running.
  status.insert(QStringLiteral("checks"),
                QVariantMap{{QStringLiteral("dns"), QStringLiteral("leaked")},
                            {QStringLiteral("ipv6"), QStringLiteral("ok")},
                            {QStringLiteral("tcp"), QStringLiteral("ok")}});
  runTask(controller_->applyStatus(status));
  EXPECT_EQ(model_->leakLine(), QStringLiteral("Leak detected: DNS"));
  EXPECT_TRUE(model_->leakWarning());

  // The findings of the ended connection must not stay on the page, and the rate goes back to a
  // dash.
  runTask(controller_->applyStatus(statusOf("disconnected")));
  EXPECT_TRUE(model_->leakLine().isEmpty());
  EXPECT_EQ(model_->downloadRate(), QStringLiteral("—"));
  EXPECT_EQ(model_->trafficNote(), QStringLiteral("Shown when active"));
}

}  // namespace
}  // namespace tervane::app
