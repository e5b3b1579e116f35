// The controller's node work over a stored link subscription, a tunnel in memory and a scripted
// latency probe: how many probes run at once, the measurement's deadline, and the manual choice
// across source switches.
#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>
#include <chrono>

#include "controller/accelerator_controller.h"
#include "core/async/wakeup.h"
#include "core/secure_storage/store_keys.h"
#include "support/memory_stores.h"
#include "support/memory_tunnel_bridge.h"
#include "support/offline_controller.h"
#include "support/run_task.h"

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}

namespace tervane::app {
namespace {

using namespace std::chrono_literals;
using testing::MemoryTunnelBridge;
using testing::runTask;
using testing::waitFor;

// Nodes N1…Nn on the hosts h1.test…hn.test; the first `stuck` of them on stuck1.test….
QString subscriptionOf(int nodes, int stuck = 0) {
  QByteArray text = "proxies:\n";
  for (int i = 1; i <= nodes; ++i) {
    const QByteArray host = (i <= stuck ? "stuck" : "h") + QByteArray::number(i) + ".test";
    text += "  - {name: N" + QByteArray::number(i) + ", type: ss, server: " + host +
            ", port: 1, cipher: c, password: p}\n";
  }
  return QString::fromUtf8(text);
}

class ControllerNodesTest : public ::testing::Test {
 protected:
  ~ControllerNodesTest() override {
    // Held probes end before the test does, so no frame outlives it.
    releaseStuck();
    waitFor([this] { return inFlight_ == 0; });
    controller_.reset();
  }

  void start(const QString& subscription, std::chrono::milliseconds measureLimit = 20s) {
    stores_.storeLinkSubscription(subscription, true);
    ControllerOptions options = testing::offlineControllerOptions();
    // Each probe waits a moment (so that probes overlap) and answers with its node's number;
    // a stuck host answers only once released.
    options.latencyProbe = [this](QString host, int) -> QCoro::Task<std::optional<int>> {
      ++inFlight_;
      mostInFlight_ = std::max(mostInFlight_, inFlight_);
      if (host.startsWith(QStringLiteral("stuck"))) {
        while (!released_) co_await release_.wait();
      } else {
        co_await sleepFor(1ms);
      }
      --inFlight_;
      QString number = host.section(u'.', 0, 0);
      while (!number.isEmpty() && !number.front().isDigit()) number.remove(0, 1);
      std::optional<int> latency = number.toInt();
      co_return latency;
    };
    options.measureLimit = measureLimit;
    controller_ = std::make_unique<AcceleratorController>(
        std::move(stores_.store), std::make_unique<MemoryTunnelBridge>(), options);
    runTask(controller_->init());
  }

  void releaseStuck() {
    released_ = true;
    release_.wake();
  }

  testing::MemoryLocalStore stores_;
  std::unique_ptr<AcceleratorController> controller_;
  int inFlight_ = 0;
  int mostInFlight_ = 0;
  bool released_ = false;
  Wakeup release_;
};

TEST_F(ControllerNodesTest, AtMost32ProbesRunAtOnceAndEveryNodeIsMeasured) {
  constexpr int kNodes = 500;
  start(subscriptionOf(kNodes));
  runTask(controller_->measureNodes());
  // Never more than 32, and the pool is used to the full.
  EXPECT_EQ(mostInFlight_, 32);
  EXPECT_FALSE(controller_->measuring());
  ASSERT_EQ(controller_->latencies().size(), kNodes);
  for (int i = 1; i <= kNodes; ++i) {
    EXPECT_EQ(controller_->latencies().value(QStringLiteral("N%1").arg(i)), i) << i;
  }
}

TEST_F(ControllerNodesTest, NodesWithoutAnAnswerByTheDeadlineReadAsTimedOut) {
  // The first 32 probes hang; the rest never start before the deadline.
  start(subscriptionOf(40, 32), 50ms);
  runTask(controller_->measureNodes());
  EXPECT_FALSE(controller_->measuring());
  EXPECT_EQ(mostInFlight_, 32);
  ASSERT_EQ(controller_->latencies().size(), 40);
  for (const auto& latency : controller_->latencies()) EXPECT_FALSE(latency);

  // Answers that come after the deadline change nothing; no probe starts after it.
  releaseStuck();
  ASSERT_TRUE(waitFor([this] { return inFlight_ == 0; }));
  for (const auto& latency : controller_->latencies()) EXPECT_FALSE(latency);
  EXPECT_EQ(mostInFlight_, 32);
}

TEST_F(ControllerNodesTest, TheManualChoiceComesBackWithItsSource) {
  start(subscriptionOf(3));
  runTask(controller_->select(QStringLiteral("N2"), Direction::out));
  ASSERT_EQ(controller_->selection(), QStringLiteral("N2"));

  // The app's routes do not have it: automatic choice there; the stored choice stays.
  runTask(controller_->useLinkSubscription(false));
  EXPECT_EQ(controller_->selection(), kAutoSelection);
  EXPECT_EQ(stores_.preferences->text(storeKeys::selection(Direction::out)), QStringLiteral("N2"));

  runTask(controller_->useLinkSubscription(true));
  EXPECT_EQ(controller_->selection(), QStringLiteral("N2"));
  EXPECT_EQ(controller_->displayNodeId(), QStringLiteral("N2"));
}

}  // namespace
}  // namespace tervane::app
