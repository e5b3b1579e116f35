// A wake-up call from signal handlers to waiting coroutines. `wake()` never resumes anyone by
// itself: it posts the resumption to the event loop, so a waiter may destroy whatever object
// called `wake()` (and this `Wakeup`) without pulling it out from under a running callback.
//
// - Waking while nobody waits is remembered: the next `wait()` returns at once.
// - Several wakes before the posted resumption runs resume each waiter once.
// - A posted resumption finds nothing to do if the `Wakeup` has gone in the meantime.
//
// Everything happens on the thread that owns the event loop. A coroutine still waiting when its
// `Wakeup` is destroyed stays suspended, so whoever waits keeps the owner alive.
#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <memory>
#include <vector>

namespace tervane::app {

class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // Resumes every coroutine waiting now, from the event loop; or, if none is waiting, lets the
  // next `wait()` through.
  void wake();

  // `co_await wakeup.wait()`: until the next wake, or not at all if one is pending.
  auto wait() noexcept {
    // Trivially destructible, so that it may be a temporary of the co_await expression.
    struct Awaiter {
      Wakeup* wakeup;
      bool await_ready() const noexcept { return wakeup->takePending(); }
      void await_suspend(std::coroutine_handle<> waiter) { wakeup->addWaiter(waiter); }
      void await_resume() const noexcept {}
    };
    return Awaiter{this};
  }

  bool hasWaiters() const noexcept;

 private:
  struct State;

  bool takePending() noexcept;
  void addWaiter(std::coroutine_handle<> waiter);
  static void resumeWaiters(const std::weak_ptr<State>& weak);

  std::shared_ptr<State> state_;
};

// Waits `duration` on the event loop. Unlike a coroutine resumed from its timer's signal, the
// waiter here may go on to destroy the timer (by finishing this coroutine) safely.
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration);

}  // namespace tervane::app
