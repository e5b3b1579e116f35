// Test entry for app tests: a Qt application object must exist before event loops run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "support/run_task.h"

namespace tervane::app::testing::detail {

void abortStuckTask(std::chrono::milliseconds deadline) {
  std::fprintf(stderr, "a task did not finish within %lld ms\n",
               static_cast<long long>(deadline.count()));
  std::abort();
}

}  // namespace tervane::app::testing::detail

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
