// The frame's behaviour without a window: failures of actions reach the banner, the timer drives
// the controller while connected whether or not the frame is shown, and coming back to the
// foreground reads the tunnel's real state.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>

#include "controller/accelerator_controller.h"
#include "core/failures.h"
#include "core/secure_storage/store_keys.h"
#include "service/subscription/official_subscription.h"
#include "support/memory_stores.h"
#include "support/memory_tunnel_bridge.h"
#include "support/offline_controller.h"
#include "support/run_task.h"
#include "ui/view_models/home_shell_view_model.h"

namespace tervane::app {
namespace {

using testing::MemoryTunnelBridge;
using testing::runTask;
using testing::statusOf;

class HomeShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto tunnel = std::make_unique<MemoryTunnelBridge>();
    tunnel_ = tunnel.get();
    ControllerOptions options = testing::offlineControllerOptions();
    options.systemLocale = [this] { return locale_; };
    controller_ = std::make_unique<AcceleratorController>(std::move(stores_.store),
                                                          std::move(tunnel), options);
    runTask(controller_->init());
    shell_ = std::make_unique<HomeShellViewModel>(*controller_);
  }

  // The frame's notification-area bridge sends its state over the channel from the event loop;
  // those deliveries end before the test does.
  ~HomeShellTest() override {
    shell_.reset();
    settle();
  }

  // Lets posted work (the actions started by the frame) run.
  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  testing::MemoryLocalStore stores_;
  MemoryTunnelBridge* tunnel_ = nullptr;
  QString locale_ = QStringLiteral("zh_CN");
  std::unique_ptr<AcceleratorController> controller_;
  std::unique_ptr<HomeShellViewModel> shell_;
};

TEST_F(HomeShellTest, FailedActionsReachTheBannerUntilClosed) {
  shell_->act([]() -> QCoro::Task<void> {
    throw StateFailure(QStringLiteral("请先断开连接"));
    co_return;
  });
  settle();
  EXPECT_EQ(controller_->errorText(), QStringLiteral("请先断开连接"));
  shell_->dismissError();
  EXPECT_FALSE(controller_->error());
}

TEST_F(HomeShellTest, TheTimerTicksWhileConnectedAndDrawsOnlyWhileShown) {
  runTask(controller_->applyStatus(statusOf("connected")));
  tunnel_->trafficReport = QStringLiteral(R"({"up": 1000, "down": 5000})");
  int seconds = 0;
  QObject::connect(shell_.get(), &HomeShellViewModel::secondPassed, [&] { ++seconds; });
  tunnel_->calls.clear();
  const QDateTime now(QDate(2026, 12, 15), QTime(12, 0, 1));
  shell_->timerFired(now);
  settle();
  EXPECT_EQ(seconds, 1);
  EXPECT_EQ(tunnel_->calls, QStringList({"traffic"}));
  EXPECT_EQ(controller_->traffic().samples().size(), 1u);

  // Hidden (in the tray, minimised): nothing is drawn, the series keeps filling.
  shell_->setShown(false);
  shell_->timerFired(now.addSecs(1));
  settle();
  EXPECT_EQ(seconds, 1);
  EXPECT_EQ(tunnel_->calls, QStringList({"traffic", "traffic"}));
  EXPECT_EQ(controller_->traffic().samples().size(), 2u);

  // Disconnected: nothing is read.
  runTask(controller_->applyStatus(statusOf("disconnected")));
  tunnel_->calls.clear();
  shell_->timerFired(now.addSecs(2));
  settle();
  EXPECT_TRUE(tunnel_->calls.isEmpty());
}

// The official routes as stored, with their quota spent; no account, so nothing is fetched.
class HomeShellUsedUpQuotaTest : public HomeShellTest {
 protected:
  void SetUp() override {
    constexpr qint64 kGiB = 1024LL * 1024 * 1024;
    const QDateTime now = QDateTime::currentDateTime();
    const AccountQuota spent(10 * kGiB, 4 * kGiB, 6 * kGiB, 0, false, now.addDays(-1),
                             now.addDays(29));
    const OfficialSubscription routes(QStringLiteral("proxies: []\n"), QDateTime::currentDateTime(),
                                      0, 0, 0, std::nullopt, spent);
    stores_.secure->values().insert(secureStorageKey(storeKeys::officialSubscription),
                                    QString::fromStdString(routes.toJson().dump()));
    HomeShellTest::SetUp();
  }
};

TEST_F(HomeShellUsedUpQuotaTest, ASpentQuotaDisconnectsWhileHidden) {
  ASSERT_TRUE(controller_->officialSubscription()) << controller_->errorText().toStdString();
  runTask(controller_->applyStatus(statusOf("connected")));
  tunnel_->current = statusOf("connected");
  shell_->setShown(false);
  tunnel_->calls.clear();
  shell_->timerFired(QDateTime(QDate(2026, 12, 15), QTime(12, 0, 1)));
  settle();
  EXPECT_EQ(tunnel_->calls, QStringList({"disconnect", "status"}));
  EXPECT_EQ(controller_->state(), TunnelState::disconnected);
  EXPECT_EQ(controller_->errorText(), QStringLiteral("本周期 80G 流量已用完，请等待下个周期重置"));
}

TEST_F(HomeShellTest, ForegroundReadsTheStateTheTunnelReallyHas) {
  runTask(controller_->applyStatus(statusOf("connected")));
  tunnel_->current = statusOf("disconnected");  // stopped from outside meanwhile
  shell_->applicationActivated();
  settle();
  EXPECT_EQ(controller_->state(), TunnelState::disconnected);
  // The foreground also retried the routes; the controller must not go while that runs.
  for (int i = 0; i < 1000 && controller_->reloading(); ++i) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  ASSERT_FALSE(controller_->reloading());
}

TEST_F(HomeShellTest, TabsAndLocaleChanges) {
  EXPECT_EQ(shell_->tab(), HomeShellViewModel::AccelerateTab);
  shell_->selectTab(HomeShellViewModel::ProfileTab);
  shell_->selectTab(7);
  EXPECT_EQ(shell_->tab(), HomeShellViewModel::ProfileTab);

  controller_->setLanguage(AppLanguage::system);
  EXPECT_FALSE(controller_->isEnglish());
  int changes = 0;
  QObject::connect(controller_.get(), &AcceleratorController::changed, [&] { ++changes; });
  locale_ = QStringLiteral("en_GB");
  QEvent localeChange(QEvent::LocaleChange);
  QCoreApplication::sendEvent(QCoreApplication::instance(), &localeChange);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(controller_->isEnglish());
}

}  // namespace
}  // namespace tervane::app
