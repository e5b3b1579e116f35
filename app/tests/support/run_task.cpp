/*
 * Ends the program over a stuck task, and waits for a condition by running a fresh event loop for
 * about 5 ms between checks.
 */
#include "support/run_task.h"

#include <QDeadlineTimer>
#include <cstdio>
#include <cstdlib>

namespace tervane::app::testing {

namespace detail {

void abortStuckTask(std::chrono::milliseconds deadline) {
  std::fprintf(stderr, "a task did not finish within %lld ms\n",
               static_cast<long long>(deadline.count()));
  std::abort();
}

}  // namespace detail

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QDeadlineTimer deadline(limit);
  while (!done() && !deadline.hasExpired()) {
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // Asked again, so a condition met during the last slice still counts.
  return done();
}

}  // namespace tervane::app::testing
