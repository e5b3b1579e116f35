/*
 * Checks that a failure keeps its type, message and code on its way through two coroutines and
 * runTask to an ordinary catch block, and that a wrapping failure exposes its cause.
 */
#include "core/failures.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QTimer>
#include <chrono>

#include "support/run_task.h"

namespace tervane::app {
namespace {

using namespace std::chrono_literals;

// Waiting on a real timer makes the coroutine suspend, so the throw happens after it resumes from
// the event loop, not inside the first call.
QCoro::Task<int> failAfterAWait(int code) {
  QTimer timer;
  timer.start(5ms);
  co_await timer;
  throw ApiFailure(QStringLiteral("会话已过期"), code);
}

QCoro::Task<int> passOn(int code) {
  const auto value = co_await failAfterAWait(code);
  co_return value + 1;
}

TEST(Failures, KeepTheirKindAndDetailsThroughAwaits) {
  try {
    testing::runTask(passOn(7));
    FAIL() << "no failure";
  } catch (const ApiFailure& failure) {
    EXPECT_EQ(failure.message(), QStringLiteral("会话已过期"));
    EXPECT_EQ(failure.code(), 7);
    EXPECT_STREQ(failure.what(), "会话已过期");
  }
}

TEST(Failures, QuotaSyncFailureCarriesItsCause) {
  const QuotaSyncFailure failure(
      std::make_exception_ptr(TimeoutFailure(QStringLiteral("Quota sync still pending"))));
  EXPECT_EQ(failure.message(), QStringLiteral("Quota sync still pending"));
  EXPECT_THROW(std::rethrow_exception(failure.cause()), TimeoutFailure);
  EXPECT_EQ(UnsupportedFailure().message(), QString());
}

}  // namespace
}  // namespace tervane::app
