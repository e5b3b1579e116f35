// The speed page's runs against the sandbox's speed host on loopback, through the real tester and
// the controller: what is recorded, what the gauge shows meanwhile, a stop during the download, a
// full history, a page closed mid-run and a history that cannot be saved.
#include <gtest/gtest.h>

#include <QDateTime>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "controller/accelerator_controller.h"
#include "core/secure_storage/store_keys.h"
#include "support/memory_stores.h"
#include "support/memory_tunnel_bridge.h"
#include "support/offline_controller.h"
#include "support/run_task.h"
#include "support/sandbox_service.h"
#include "ui/view_models/speed_page_view_model.h"

namespace tervane::app {
namespace {

using namespace std::chrono_literals;
using testing::waitFor;

// Each test calls start() to build a controller over memory stores and a page over that
// controller, then drives the page. The page refers to the controller, so it is declared after it
// and destroyed first.
class SpeedPageRun : public testing::SandboxServiceTest {
 protected:
  // `prepare` writes what the controller finds in its store at start.
  void start(const std::function<void(testing::MemoryLocalStore&)>& prepare = {}) {
    if (prepare) prepare(stores_);
    // The move below hands over ownership but leaves the preference store at its address, so this
    // pointer still reaches it.
    preferences_ = stores_.preferences;
    controller_ = std::make_unique<AcceleratorController>(
        std::move(stores_.store), std::make_unique<testing::MemoryTunnelBridge>(),
        testing::offlineControllerOptions());
    testing::runTask(controller_->init());
    // The page builds its testers through this factory, which swaps in a short plan aimed at the
    // sandbox's loopback port.
    page_ = std::make_unique<SpeedPageViewModel>(
        *controller_, [this](int port, SpeedTester::Progress progress) {
          SpeedTestPlan plan = SpeedTestPlan::builtIn();
          plan.origin = service().url(QStringLiteral("speed.tervane.test"));
          plan.latencySamples = 2;
          plan.downloadBytes = 3'000'000;
          plan.uploadBytes = 1'000'000;
          return std::make_shared<SpeedTester>(
              port,
              [this, progress](SpeedPhase phase, double value) {
                // The test's hook runs before the page hears of the same report, so it can stop or
                // close the page mid-report. It is looked up on each report, which lets a test set
                // it after start().
                if (onProgress) onProgress(phase, value);
                progress(phase, value);
              },
              plan);
        });
  }

  bool finished() {
    // A closed page counts as finished at once, whether or not its run has been recorded.
    return waitFor([this] { return !page_ || !page_->running(); }, 60s);
  }

  testing::MemoryLocalStore stores_;
  testing::MemoryPreferenceStore* preferences_ = nullptr;
  std::unique_ptr<AcceleratorController> controller_;
  std::unique_ptr<SpeedPageViewModel> page_;
  std::function<void(SpeedPhase, double)> onProgress;
};

TEST_F(SpeedPageRun, ADirectRunRecordsPlausibleFiguresAndMovesTheGauge) {
  start();
  double highest = 0;
  QStringList captions;
  QObject::connect(page_.get(), &SpeedPageViewModel::changed, [&] {
    // Changes outside a run are skipped, so the idle gauge adds neither a reading nor a caption.
    if (!page_->running()) return;
    highest = std::max(highest, page_->needleValue());
    if (!captions.contains(page_->gaugeCaption())) captions << page_->gaugeCaption();
  });
  page_->start();
  ASSERT_TRUE(finished());
  ASSERT_EQ(page_->error(), QString());
  const auto& own = page_->ownResult();
  ASSERT_TRUE(own.has_value());
  ASSERT_TRUE(own->down && own->up && own->latency && own->jitter);
  EXPECT_GT(*own->down, 0);
  EXPECT_GT(*own->up, 0);
  EXPECT_GE(*own->latency, 0);  // loopback may answer within the clock's millisecond
  EXPECT_EQ(own->route, QStringLiteral("本地直连"));
  EXPECT_FALSE(own->viaProxy);
  ASSERT_EQ(controller_->speedHistory().size(), 1);
  EXPECT_EQ(controller_->speedHistory().first(), *own);
  EXPECT_EQ(page_->gaugeText(), throughputText(own->down));
  EXPECT_GT(highest, 0) << "the gauge moved during the run";
  // Captions were kept in order of first appearance, so this checks the order of the phases and
  // that no other caption showed.
  EXPECT_EQ(captions, (QStringList{"Mbps · 测延迟中", "Mbps · 下载中", "Mbps · 上传中"}));
  EXPECT_EQ(page_->phase(), SpeedPhase::idle);
  EXPECT_EQ(page_->recentResults().size(), 1);
}

TEST_F(SpeedPageRun, StopDuringTheDownloadStillRecordsAResult) {
  start();
  onProgress = [this](SpeedPhase phase, double value) {
    // A value above zero means there is a download figure to record. The running check keeps a
    // later report from toggling again, which would start a new run.
    if (phase == SpeedPhase::download && value > 0 && page_->running()) {
      EXPECT_EQ(page_->buttonText(), QStringLiteral("停止"));
      page_->toggle();
    }
  };
  page_->start();
  ASSERT_TRUE(finished());
  ASSERT_TRUE(page_->ownResult().has_value());
  EXPECT_GT(page_->ownResult()->down.value_or(0), 0);
  // An empty optional does not equal 0.0, so the skipped upload must be recorded as zero, not left
  // out.
  EXPECT_EQ(page_->ownResult()->up, 0.0);
  ASSERT_EQ(controller_->speedHistory().size(), 1);
  EXPECT_EQ(page_->buttonText(), QStringLiteral("开始测速"));
}

TEST_F(SpeedPageRun, The21stResultDropsTheOldestAndFiveAreListed) {
  const QDateTime old(QDate(2026, 6, 1), QTime(8, 0));
  start([&](testing::MemoryLocalStore& stores) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // Newest first: entry 0 has 50 at 08:00, entry 19 has 69 at 07:41. The new run takes the front
    // and pushes out 69, leaving 68 last.
    for (int i = 0; i < 20; ++i) {
      SpeedResult result;
      result.down = 50.0 + i;
      result.at = old.addSecs(-60 * i);
      result.route = QStringLiteral("本地直连");
      list.push_back(result.toJson());
    }
    stores.preferences->setText(storeKeys::speedHistory, QString::fromStdString(list.dump()));
  });
  ASSERT_EQ(controller_->speedHistory().size(), 20);
  page_->start();
  ASSERT_TRUE(finished());
  const auto& history = controller_->speedHistory();
  ASSERT_EQ(history.size(), 20);
  EXPECT_EQ(history.first(), *page_->ownResult());
  EXPECT_EQ(history.last().down, 50.0 + 18);  // the oldest (50 + 19) is gone
  // The saved list is held to 20 as well, not just the one in memory.
  EXPECT_EQ(
      nlohmann::json::parse(preferences_->text(storeKeys::speedHistory)->toStdString()).size(),
      20u);
  EXPECT_EQ(page_->recentResults().size(), 5);
}

TEST_F(SpeedPageRun, ARunWhosePageClosedIsStillRecorded) {
  start();
  bool closed = false;
  onProgress = [&](SpeedPhase phase, double) {
    if (phase == SpeedPhase::download && !closed) {
      closed = true;
      page_.reset();  // cancels the tester; later reports go nowhere
    }
  };
  page_->start();
  // finished() would answer true as soon as the page is gone, possibly before the result is
  // stored, so the wait is on the history itself.
  ASSERT_TRUE(waitFor([this] { return !controller_->speedHistory().isEmpty(); }, 60s));
  EXPECT_TRUE(closed);
  EXPECT_EQ(controller_->speedHistory().first().up, 0.0);
}

TEST_F(SpeedPageRun, AHistoryThatCannotBeSavedSaysSoAndShowsTheResult) {
  start();
  // This has to follow start(), since preferences_ is null until then. Writes to other keys still
  // succeed.
  preferences_->failWritesTo(storeKeys::speedHistory);
  page_->start();
  ASSERT_TRUE(finished());
  EXPECT_EQ(page_->error(), QStringLiteral("无法保存本地数据"));
  EXPECT_FALSE(page_->ownResult().has_value());
  // The unsaved result still enters the controller's history in memory, and the gauge shows its
  // download figure.
  ASSERT_EQ(controller_->speedHistory().size(), 1);
  EXPECT_EQ(page_->gaugeText(), throughputText(controller_->speedHistory().first().down));
}

}  // namespace
}  // namespace tervane::app
