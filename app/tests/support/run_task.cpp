#include "support/run_task.h"

#include <cstdio>
#include <cstdlib>

namespace tervane::app::testing::detail {

void abortStuckTask(std::chrono::milliseconds deadline) {
  std::fprintf(stderr, "a task did not finish within %lld ms\n",
               static_cast<long long>(deadline.count()));
  std::abort();
}

}  // namespace tervane::app::testing::detail
