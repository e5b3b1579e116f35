// The speed page: the gauge's geometry, the number formats, what the page shows in each phase and
// tunnel state, the recent-results lines, and the page model's runs that fail before measuring.
#include <gtest/gtest.h>

#include <QDateTime>
#include <cmath>
#include <numbers>

#include "controller/accelerator_controller.h"
#include "support/memory_stores.h"
#include "support/memory_tunnel_bridge.h"
#include "support/offline_controller.h"
#include "support/run_task.h"
#include "ui/drawings/drawing_items.h"
#include "ui/drawings/speed_gauge_drawing.h"
#include "ui/view_models/speed_page_state.h"
#include "ui/view_models/speed_page_view_model.h"

namespace tervane::app {
namespace {

using testing::waitFor;

// The y axis points down in Qt, so growing angles turn clockwise on the screen. With radius 10
// around the origin, 135 degrees gives about (-7.07, 7.07), the lower left, where the dial starts.
QPointF onCircle(QPointF centre, double radius, double degrees) {
  const double radians = degrees * std::numbers::pi / 180;
  return {centre.x() + radius * std::cos(radians), centre.y() + radius * std::sin(radians)};
}

// Sines and cosines leave rounding errors in the last digits, so each coordinate is compared with
// a tolerance far below a pixel.
void expectNear(QPointF actual, QPointF expected) {
  EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
  EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

// The scale is the smallest of 100, 300 and 1000 that holds the value, with the limit itself
// included: 100 stays on the first scale and 100.5 moves to the second. The sweep is value / scale
// * 270 degrees, so 50 on the first scale gives 135. At the change from 100 to 100.5 the sweep
// drops from 270 to 90.45. Values below zero give no arc, and values above 1000 a full one.
TEST(SpeedGaugeGeometry, ScalesArcAndNeedleFollowTheValue) {
  struct Case {
    double value;
    int fullScale;
    QStringList labels;
    double sweep;
  };
  const QStringList hundred{"0", "25", "50", "75", "100"};
  const QStringList threeHundred{"0", "75", "150", "225", "300"};
  const QStringList thousand{"0", "250", "500", "750", "1000"};
  const Case cases[] = {
      {0, 100, hundred, 0},  // no value arc
      {-3, 100, hundred, 0},         {50, 100, hundred, 135},
      {100, 100, hundred, 270},      {100.5, 300, threeHundred, 100.5 / 300 * 270},
      {300, 300, threeHundred, 270}, {300.1, 1000, thousand, 300.1 / 1000 * 270},
      {5000, 1000, thousand, 270},  // clamped: the arc is full
  };
  const SpeedGaugeColors colors{Qt::gray, Qt::blue, Qt::black, Qt::darkGray};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto g = speedGaugeGeometry(QSizeF(300, 250), c.value, colors);
    EXPECT_EQ(g.fullScale, c.fullScale);
    EXPECT_NEAR(g.valueSweep, c.sweep, 1e-9);
    QStringList labels;
    for (const auto& label : g.labels) labels << label.text;
    EXPECT_EQ(labels, c.labels);
    // The dial starts at 135 degrees and the needle stands at the end of the value arc. A full
    // sweep ends at 405, which is 45 degrees, the lower right.
    const double angle = 135 + c.sweep;
    // The needle starts half-way out and ends 36 inside the radius. In this 300 by 250 area the
    // radius is 119.5, so it reaches from 59.75 to 83.5.
    expectNear(g.needle.p1(), onCircle(g.centre, g.radius / 2, angle));
    expectNear(g.needle.p2(), onCircle(g.centre, g.radius - 36, angle));
  }
}

TEST(SpeedGaugeGeometry, DialSitsInItsArea) {
  struct Case {
    QSizeF size;
    QPointF centre;
    double radius;
  };
  // The centre lies in the middle of the width and at 0.55 of the height, for example 0.55 * 215 =
  // 118.25. The radius is half the smaller of the width and 1.1 times the height, less 18. For 390
  // by 215 that is 236.5 / 2 - 18 = 100.25.
  const Case cases[] = {
      {{300, 250}, {150, 137.5}, 275 / 2.0 - 18},  // limited by the height: 1.1 × 250
      {{200, 250}, {100, 137.5}, 100 - 18},        // limited by the width
      {{390, 215}, {195, 118.25}, 236.5 / 2 - 18},
  };
  for (const Case& c : cases) {
    const auto g = speedGaugeGeometry(c.size, 10, {});
    expectNear(g.centre, c.centre);
    EXPECT_DOUBLE_EQ(g.radius, c.radius);
    EXPECT_EQ(g.arcBounds(),
              QRectF(c.centre.x() - c.radius, c.centre.y() - c.radius, 2 * c.radius, 2 * c.radius));
    // Labels at the five angles, 26 inside the track.
    for (int i = 0; i < 5; ++i) {
      // Four steps of 67.5 degrees cover the arc of 270: the labels stand at 135, 202.5, 270,
      // 337.5 and 405. The middle one is at the top.
      expectNear(g.labels[i].centre, onCircle(g.centre, g.radius - 26, 135 + i * 67.5));
    }
  }
}

TEST(SpeedGaugeDrawing, TheNeedleStepsOnlyWhileRunningAndStopsOnArrival) {
  SpeedGaugeDrawing gauge;
  gauge.setValue(50);  // not running: straight there, nothing steps
  EXPECT_EQ(gauge.shownValue(), 50);

  gauge.setRunning(true);
  int steps = 0;
  // Counts each change of the shown value, which tells a needle that moves in steps from one that
  // jumps.
  QObject::connect(&gauge, &SpeedGaugeDrawing::shownValueChanged, [&] { ++steps; });
  gauge.setValue(150);
  EXPECT_EQ(gauge.shownValue(), 50);
  // The needle must land on exactly 150. One that merely came closer and closer would let this
  // wait run out.
  ASSERT_TRUE(waitFor([&] { return gauge.shownValue() == 150; }));
  // More than two changes between 50 and 150 rule out a single jump to the target.
  EXPECT_GT(steps, 2);
  const auto arrived = steps;
  // The condition is never met, so this simply keeps waiting for 120 ms. A step timer still alive
  // after the arrival would raise the count in that time.
  testing::waitFor([] { return false; }, std::chrono::milliseconds(120));
  EXPECT_EQ(steps, arrived) << "no steps once the needle has arrived";

  // Hidden half-way: the needle is where it belongs and stands still.
  gauge.setValue(20);
  // No event is processed between the new value and this call, so the needle is still away from
  // 20. Stopping has to put it there at once and end the stepping.
  gauge.setRunning(false);
  EXPECT_EQ(gauge.shownValue(), 20);
  const auto stopped = steps;
  testing::waitFor([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(steps, stopped);
}

// The number of decimals is chosen from the value before rounding. 9.999 is below ten and keeps
// two decimals, giving "10.00", while 10.0 itself gives "10.0". A missing value is a dash, which
// differs from a measured zero, "0.00".
TEST(SpeedPageFormats, ThroughputHasTwoDecimalsBelowTenAndOneFromTen) {
  const std::pair<std::optional<double>, const char*> cases[] = {
      {9.999, "10.00"}, {10.0, "10.0"},    {9.87, "9.87"},      {10.44, "10.4"},
      {0.0, "0.00"},    {954.06, "954.1"}, {std::nullopt, "—"},
  };
  for (const auto& [value, text] : cases) {
    // The table holds UTF-8 char literals because of the dash, so they are converted explicitly
    // before the comparison.
    EXPECT_EQ(throughputText(value), QString::fromUtf8(text));
  }
}

// The default time is fixed, so tests that do not look at it need not give one and do not depend
// on the clock.
SpeedResult resultOf(double down, double up, int latency, int jitter, const QString& route,
                     const QDateTime& at = QDateTime(QDate(2024, 5, 5), QTime(9, 7))) {
  SpeedResult out;
  out.down = down;
  out.up = up;
  out.latency = latency;
  out.jitter = jitter;
  out.route = route;
  out.at = at;
  return out;
}

// At rest the page takes the run's own result, then the newest stored one, then dashes. With a
// result to show, the gauge carries its download figure and the caption says so instead of
// "Ready". During a run the stored result is left out altogether, so old figures cannot be taken
// for new ones.
TEST(SpeedPageView, WhatTheGaugeTilesAndTextsShowInEachPhase) {
  // The results differ in their figures, so a wrong source shows up in the texts. The speeds also
  // cross the rounding limit: 87.26 reads "87.3" and 9.999 reads "10.00".
  const SpeedResult own = resultOf(87.26, 9.999, 23, 4, QStringLiteral("本地直连"));
  const SpeedResult stored = resultOf(5.5, 1.25, 80, 12, QStringLiteral("本地直连"));
  const SpeedResult nearby = resultOf(87.26, 9.999, 0, 0, QStringLiteral("本地直连"));
  struct Case {
    const char* label;
    SpeedPhase phase;
    // The last value reported by the run. The latency row sets it to 3 and still expects a gauge
    // of 0, so it is ignored in that phase. The idle rows take the gauge from a result instead.
    double reported;
    std::optional<SpeedResult> own;
    std::optional<SpeedResult> history;
    bool english;
    // gauge number, needle, caption's phase, download, upload, ping, latency text, jitter text
    const char* gauge;
    double needle;
    const char* phaseLabel;
    const char* down;
    const char* up;
    const char* ping;
    const char* latency;
    const char* jitter;
    const char* button;
  };
  const Case cases[] = {
      {"nothing yet",
       SpeedPhase::idle,
       0,
       {},
       {},
       false,
       "—",
       0,
       "准备就绪",
       "—",
       "—",
       "—",
       "延迟 — ms",
       "抖动 — ms",
       "开始测速"},
      {"nothing yet, English",
       SpeedPhase::idle,
       0,
       {},
       {},
       true,
       "—",
       0,
       "Ready",
       "—",
       "—",
       "—",
       "Ping — ms",
       "Jitter — ms",
       "Start Speed Test"},
      {"history only",
       SpeedPhase::idle,
       0,
       {},
       stored,
       false,
       "5.50",
       5.5,
       "下载",
       "5.50",
       "1.25",
       "80",
       "延迟 80 ms",
       "抖动 12 ms",
       "开始测速"},
      {"own result first", SpeedPhase::idle, 0, own, stored, true, "87.3", 87.26, "Download",
       "87.3", "10.00", "23", "Ping 23 ms", "Jitter 4 ms", "Start Speed Test"},
      {"done", SpeedPhase::done, 87.26, own, stored, false, "87.3", 87.26, "下载", "87.3", "10.00",
       "23", "延迟 23 ms", "抖动 4 ms", "开始测速"},
      // A host under a millisecond away reads "<1", never "0".
      {"done nearby", SpeedPhase::done, 87.26, nearby, stored, false, "87.3", 87.26, "下载", "87.3",
       "10.00", "<1", "延迟 <1 ms", "抖动 0 ms", "开始测速"},
      // During a run the gauge shows the last report (0 while measuring latency), the rest "—".
      {"latency",
       SpeedPhase::latency,
       3,
       {},
       stored,
       false,
       "0.00",
       0,
       "测延迟中",
       "—",
       "—",
       "—",
       "延迟 — ms",
       "抖动 — ms",
       "停止"},
      {"download",
       SpeedPhase::download,
       55.55,
       {},
       stored,
       true,
       "55.5",
       55.55,
       "Downloading",
       "—",
       "—",
       "—",
       "Ping — ms",
       "Jitter — ms",
       "Stop"},
      {"upload",
       SpeedPhase::upload,
       8.2,
       {},
       stored,
       false,
       "8.20",
       8.2,
       "上传中",
       "—",
       "—",
       "—",
       "延迟 — ms",
       "抖动 — ms",
       "停止"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SpeedInputs in;
    in.phase = c.phase;
    in.gaugeValue = c.reported;
    in.ownResult = c.own;
    in.newestHistory = c.history;
    in.english = c.english;
    const SpeedView v = speedView(in);
    EXPECT_EQ(v.gaugeText, QString::fromUtf8(c.gauge));
    // The needle keeps the unrounded value: in the download row it stands at 55.55 while the text
    // reads "55.5", because the nearest double lies just below 55.55.
    EXPECT_DOUBLE_EQ(v.needleValue, c.needle);
    EXPECT_EQ(v.phaseLabel, QString::fromUtf8(c.phaseLabel));
    EXPECT_EQ(v.downloadText, QString::fromUtf8(c.down));
    EXPECT_EQ(v.uploadText, QString::fromUtf8(c.up));
    EXPECT_EQ(v.pingText, QString::fromUtf8(c.ping));
    EXPECT_EQ(v.latencyText, QString::fromUtf8(c.latency));
    EXPECT_EQ(v.jitterText, QString::fromUtf8(c.jitter));
    EXPECT_EQ(v.buttonText, QString::fromUtf8(c.button));
    // The expectation comes from the phase and not from a table column, so running, the icon and
    // the button's text are checked to agree in every row.
    EXPECT_EQ(v.running, speedRunning(c.phase));
    EXPECT_EQ(v.buttonIcon, v.running ? QStringLiteral("stop") : QStringLiteral("speed"));
  }
}

// The proxy counts as chosen when it is preferred and the tunnel is connected. Route name and hint
// follow that effective choice and not the preference, so a connecting tunnel still reads as
// direct.
TEST(SpeedPageView, RouteChoiceFollowsTheTunnelAndTheRun) {
  struct Case {
    const char* label;
    TunnelState state;
    bool preferred;
    SpeedPhase phase;
    std::optional<QString> node;
    bool english;
    bool viaEnabled;
    bool viaChosen;
    bool choiceEnabled;
    const char* route;
    const char* hint;
  };
  // The page does not show this name as it is: it keeps the region and replaces the protocol
  // words, giving "HK 稳定线路". Without a node name the route falls back to a general word,
  // "Accelerated" in English.
  const QString reality = QStringLiteral("HK VLESS REALITY");
  const Case cases[] = {
      // Disconnected: "Via Proxy" is disabled and "Direct" shown as chosen, the preference kept.
      {"disconnected", TunnelState::disconnected, true, SpeedPhase::idle, reality, false, false,
       false, true, "本地直连", "未开启加速时测本地网络"},
      {"connecting", TunnelState::connecting, true, SpeedPhase::idle, reality, true, false, false,
       true, "Direct", "Tests local network when disconnected"},
      {"connected", TunnelState::connected, true, SpeedPhase::idle, reality, false, true, true,
       true, "HK 稳定线路", "经加速线路测速最多约消耗 33 MB 流量"},
      {"connected, English", TunnelState::connected, true, SpeedPhase::done, std::nullopt, true,
       true, true, true, "Accelerated", "Testing via proxy uses up to ~33 MB quota"},
      {"connected, direct chosen", TunnelState::connected, false, SpeedPhase::idle, reality, false,
       true, false, true, "本地直连", "未开启加速时测本地网络"},
      // No change of route while a run is in progress.
      {"running", TunnelState::connected, true, SpeedPhase::download, reality, false, false, true,
       false, "HK 稳定线路", "经加速线路测速最多约消耗 33 MB 流量"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SpeedInputs in;
    in.state = c.state;
    in.viaProxyPreferred = c.preferred;
    in.phase = c.phase;
    in.displayNodeName = c.node;
    in.english = c.english;
    const SpeedView v = speedView(in);
    EXPECT_EQ(v.viaProxyEnabled, c.viaEnabled);
    EXPECT_EQ(v.viaProxyChosen, c.viaChosen);
    EXPECT_EQ(v.choiceEnabled, c.choiceEnabled);
    EXPECT_EQ(v.routeText, QString::fromUtf8(c.route));
    EXPECT_EQ(v.hint, QString::fromUtf8(c.hint));
  }
}

TEST(SpeedPageView, RecentResultsListTheFiveNewest) {
  QList<SpeedResult> history;
  // The dates rise with the index, from 2 to 8 January, so the first entry is the oldest by date.
  // It is still expected on the first line: the function takes the first five by position and does
  // not sort, which leaves the order to the list it is given.
  for (int i = 0; i < 7; ++i) {
    history.append(resultOf(100.0 - i, 9.5, 20, 1, QStringLiteral("美国 VLESS + REALITY"),
                            QDateTime(QDate(2024, 1, 2 + i), QTime(3, 4))));
  }
  // A result may lack one of its figures. The line keeps its place and shows a dash for the
  // missing upload.
  history[1].up.reset();
  // The direct route's label has to come through unchanged, unlike the node name in the other
  // entries, which is shortened for display.
  history[2].route = QStringLiteral("本地直连");
  const auto lines = recentResultLines(history);
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[0].title, QStringLiteral("1-2 03:04 · 美国 稳定线路"));
  EXPECT_EQ(lines[0].figures, QStringLiteral("↓ 100.0 / ↑ 9.50"));
  EXPECT_EQ(lines[1].figures, QStringLiteral("↓ 99.0 / ↑ —"));
  EXPECT_EQ(lines[2].title, QStringLiteral("1-4 03:04 · 本地直连"));
  EXPECT_EQ(lines[4].title, QStringLiteral("1-6 03:04 · 美国 稳定线路"));
  EXPECT_TRUE(recentResultLines({}).isEmpty());
}

// The page model over an offline controller; the speed host is a closed loopback port, so every
// run fails at its first request.
class SpeedPageModelTest : public ::testing::Test {
 protected:
  // The bridge moves into the controller, so a plain pointer is taken first to let tests change
  // the proxy port later. init has finished before the page is built.
  SpeedPageModelTest() {
    auto tunnel = std::make_unique<testing::MemoryTunnelBridge>();
    tunnel_ = tunnel.get();
    tunnel_->proxyPort = 18080;
    controller_ = std::make_unique<AcceleratorController>(
        std::move(stores_.store), std::move(tunnel), testing::offlineControllerOptions());
    testing::runTask(controller_->init());
    page_ = std::make_unique<SpeedPageViewModel>(
        *controller_, [this](int port, SpeedTester::Progress progress) {
          // One port is recorded for each tester that is made. The list therefore tells both which
          // way a run went and whether it got as far as a tester at all.
          ports_.append(port);
          SpeedTestPlan plan = SpeedTestPlan::builtIn();
          plan.origin = QUrl(QStringLiteral("https://127.0.0.1:9"));
          // With a single sample the latency phase has just one request to make before the run
          // ends.
          plan.latencySamples = 1;
          return std::make_shared<SpeedTester>(port, std::move(progress), plan);
        });
  }

  testing::MemoryLocalStore stores_;
  testing::MemoryTunnelBridge* tunnel_ = nullptr;
  std::unique_ptr<AcceleratorController> controller_;
  std::unique_ptr<SpeedPageViewModel> page_;
  QList<int> ports_;
};

TEST_F(SpeedPageModelTest, DisconnectedRunIsDirectAndAFailureLeavesTheHistory) {
  // The preference has to be for the proxy here. Otherwise the direct run below would prove
  // nothing about the disconnected case.
  ASSERT_TRUE(page_->viaProxyPreferred());
  page_->start();
  // The phase changes inside start() itself, before any event is processed, so the route choice is
  // locked from the first moment.
  EXPECT_EQ(page_->phase(), SpeedPhase::latency);
  EXPECT_FALSE(page_->choiceEnabled());
  page_->chooseViaProxy(false);  // refused during the run
  EXPECT_TRUE(page_->viaProxyPreferred());
  // The run makes a real connection attempt, so this wait is given far more time than the default.
  ASSERT_TRUE(waitFor([this] { return !page_->running(); }, std::chrono::seconds(20)));
  // Port 0 means without a proxy. The tunnel does offer 18080, so the zero comes from the
  // disconnected state. The single entry also shows that one tester was made.
  EXPECT_EQ(ports_, QList<int>{0});
  EXPECT_EQ(page_->error(), QStringLiteral("测速失败，请检查网络后重试"));
  // A failed run goes back to idle and not to done. With no own result and an empty history the
  // gauge returns to its dash.
  EXPECT_EQ(page_->phase(), SpeedPhase::idle);
  EXPECT_TRUE(controller_->speedHistory().isEmpty());
  EXPECT_EQ(page_->gaugeText(), QStringLiteral("—"));
  // The next run clears the error.
  page_->start();
  EXPECT_EQ(page_->error(), QString());
  // Lets the second run end before the fixture and the members its callbacks use are destroyed.
  ASSERT_TRUE(waitFor([this] { return !page_->running(); }, std::chrono::seconds(20)));
}

TEST_F(SpeedPageModelTest, ARefusalShowsTheControllersWords) {
  testing::runTask(controller_->applyStatus(testing::statusOf("connected")));
  ASSERT_EQ(controller_->state(), TunnelState::connected);
  // The tunnel is connected but has no proxy port to offer, so the run is refused before a tester
  // is made. That is why ports_ stays empty and the short default wait is enough.
  tunnel_->proxyPort = 0;
  page_->start();
  ASSERT_TRUE(waitFor([this] { return !page_->running(); }));
  EXPECT_EQ(page_->error(), QStringLiteral("暂时取不到加速线路，请稍后再试"));
  EXPECT_TRUE(ports_.isEmpty());
}

}  // namespace
}  // namespace tervane::app
