// Runs a coroutine to its end on a local event loop, for tests: returns its value or rethrows
// its failure. A task that is still waiting after the deadline ends the test program, since its
// frame would otherwise outlive the loop it waits on.
#pragma once

#include <qcoro/qcorotask.h>

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace tervane::app::testing {

namespace detail {

template <typename T>
struct TaskOutcome {
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
  std::exception_ptr error;
  bool done = false;
};

template <typename T>
QCoro::Task<void> complete(QCoro::Task<T> task, TaskOutcome<T>* outcome, QEventLoop* loop) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      outcome->value.emplace(co_await std::move(task));
    }
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
  loop->quit();
}

[[noreturn]] void abortStuckTask(std::chrono::milliseconds deadline);

}  // namespace detail

template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
  QEventLoop loop;
  detail::TaskOutcome<T> outcome;
  auto runner = detail::complete(std::move(task), &outcome, &loop);
  if (!outcome.done) {
    QTimer::singleShot(deadline, &loop, [&loop] { loop.quit(); });
    loop.exec();
  }
  if (!outcome.done) detail::abortStuckTask(deadline);
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<T>) return std::move(*outcome.value);
}

// Lets the event loop run, a few milliseconds at a time, until `done` holds or `limit` passed;
// answers `done`.
bool waitFor(const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::milliseconds(2500));

}  // namespace tervane::app::testing
