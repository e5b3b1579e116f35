#include "core/async/wakeup.h"

#include <QTimer>
#include <utility>

namespace tervane::app {

struct Wakeup::State {
  std::vector<std::coroutine_handle<>> waiters;
  bool pending = false;  // woken while nobody waited
  bool posted = false;   // a resumption is queued on the event loop
};

Wakeup::Wakeup() : state_(std::make_shared<State>()) {}

Wakeup::~Wakeup() = default;

void Wakeup::wake() {
  if (state_->waiters.empty()) {
    state_->pending = true;
    return;
  }
  if (state_->posted) return;
  state_->posted = true;
  // No context object: Qt queues the call on this thread's event loop. The weak reference is
  // what makes a late call harmless.
  QTimer::singleShot(0, [weak = std::weak_ptr<State>(state_)] { resumeWaiters(weak); });
}

bool Wakeup::hasWaiters() const noexcept {
  return !state_->waiters.empty();
}

bool Wakeup::takePending() noexcept {
  return std::exchange(state_->pending, false);
}

void Wakeup::addWaiter(std::coroutine_handle<> waiter) {
  state_->waiters.push_back(waiter);
}

void Wakeup::resumeWaiters(const std::weak_ptr<State>& weak) {
  std::vector<std::coroutine_handle<>> waiters;
  if (const auto state = weak.lock()) {
    state->posted = false;
    waiters = std::exchange(state->waiters, {});
  }
  // The state may be gone once the first waiter runs; nothing here touches it any more.
  for (const auto waiter : waiters) waiter.resume();
}

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration) {
  Wakeup elapsed;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [&elapsed] { elapsed.wake(); });
  timer.start(duration);
  co_await elapsed.wait();
}

}  // namespace tervane::app
