#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>

#include "core/async/wakeup.h"
#include "support/run_task.h"

namespace tervane::app {
namespace {

using namespace std::chrono_literals;

// Counts how often it was resumed; `stop` lets it end at its next resumption.
QCoro::Task<void> countWakes(Wakeup& wakeup, int& resumed, const bool& stop) {
  while (!stop) {
    co_await wakeup.wait();
    ++resumed;
  }
}

QCoro::Task<void> waitOnce(Wakeup& wakeup, int& resumed) {
  co_await wakeup.wait();
  ++resumed;
}

// Lets posted calls run.
void runPosted() {
  testing::runTask(sleepFor(1ms));
}

TEST(Wakeup, ResumesFromTheEventLoopOncePerTurn) {
  Wakeup wakeup;
  int resumed = 0;
  bool stop = false;
  auto waiter = countWakes(wakeup, resumed, stop);
  ASSERT_TRUE(wakeup.hasWaiters());

  wakeup.wake();
  wakeup.wake();
  EXPECT_EQ(resumed, 0);  // not from inside wake()
  runPosted();
  EXPECT_EQ(resumed, 1);
  EXPECT_TRUE(wakeup.hasWaiters());

  stop = true;
  wakeup.wake();
  testing::runTask(std::move(waiter));
  EXPECT_EQ(resumed, 2);
}

TEST(Wakeup, WakeBeforeTheWaitIsKept) {
  Wakeup wakeup;
  wakeup.wake();
  int resumed = 0;
  // Would wait forever (and end the test program) if the wake were lost.
  testing::runTask(waitOnce(wakeup, resumed));
  EXPECT_EQ(resumed, 1);
  EXPECT_FALSE(wakeup.hasWaiters());
}

TEST(Wakeup, WaiterMayDestroyItsWakeup) {
  auto owner = std::make_unique<Wakeup>();
  auto waiter = [](std::unique_ptr<Wakeup>& wakeup) -> QCoro::Task<void> {
    co_await wakeup->wait();
    wakeup.reset();
  }(owner);
  // Woken twice from the same turn: the second wake must not reach the destroyed object.
  owner->wake();
  owner->wake();
  testing::runTask(std::move(waiter));
  EXPECT_EQ(owner, nullptr);
  runPosted();
}

TEST(Wakeup, EveryWaiterIsResumed) {
  Wakeup wakeup;
  int resumed = 0;
  auto first = waitOnce(wakeup, resumed);
  auto second = waitOnce(wakeup, resumed);
  wakeup.wake();
  testing::runTask(std::move(first));
  testing::runTask(std::move(second));
  EXPECT_EQ(resumed, 2);
}

// A coroutine whose frame the test destroys itself while it waits.
struct Suspended {
  struct promise_type {
    Suspended get_return_object() {
      return {std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  std::coroutine_handle<promise_type> handle;
};

TEST(Wakeup, PostedResumptionOfAGoneWakeupDoesNothing) {
  bool resumed = false;
  auto wakeup = std::make_unique<Wakeup>();
  Suspended waiter = [](Wakeup& w, bool& flag) -> Suspended {
    co_await w.wait();
    flag = true;
  }(*wakeup, resumed);
  wakeup->wake();
  wakeup.reset();
  waiter.handle.destroy();
  runPosted();
  EXPECT_FALSE(resumed);
}

}  // namespace
}  // namespace tervane::app
