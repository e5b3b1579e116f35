/*
 * Keeps recent exit times, oldest first, to decide whether another start is allowed.
 */
#include "core/restart_budget.h"

namespace tervane {

bool RestartBudget::Allow(TimePoint when) {
  while (!exits_.empty() && when - exits_.front() >= kCoreRestartWindow) exits_.pop_front();
  exits_.push_back(when);
  // The current exit counts too: with exits at 0, 10, 20 and 30 s, the fourth returns false.
  return exits_.size() <= kCoreRestartLimit;
}

}  // namespace tervane
