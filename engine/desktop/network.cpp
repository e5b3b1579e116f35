/*
 * Runs a plan's commands and collects the inverse of each completed step in undo_, which Restore
 * runs backwards. A failed step calls Restore itself; a failed setting returns without it.
 */
#include "desktop/network.h"

#include <utility>

namespace tervane {

Fault Network::Configure(const AdapterPlan& plan) {
  for (const auto& command : plan.cleanup) (void)Run(command);
  for (const auto& command : plan.settings) {
    if (auto result = Run(command); !result) return result.failure();
  }
  return Steps(plan.steps);
}

Fault Network::Steps(const std::vector<Step>& steps) {
  for (const auto& step : steps) {
    if (Record) {
      // Recorded from a copy: if Up then fails, Restore runs without this Down and rewrites the
      // record from undo_.
      std::vector<Command> planned = undo_;
      planned.push_back(step.Down);
      if (auto failed = Record(planned)) return Join({Wrap("记录网络更改", *failed), Restore()});
    }
    if (auto result = Run(step.Up); !result) return Join({result.failure(), Restore()});
    undo_.push_back(step.Down);
  }
  return std::nullopt;
}

Fault Network::Restore() {
  std::vector<Command> failed;
  std::vector<Fault> failures;
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
    if (auto result = Run(*it); !result) {
      // With A, B, C logged and C and A failing, failed holds C, A and undo_ becomes A, C.
      failed.push_back(*it);
      failures.emplace_back(result.failure());
    }
  }
  // Collected from last to first; the log keeps its own order.
  undo_.assign(failed.rbegin(), failed.rend());
  if (Record) (void)Record(undo_);
  return Join(failures);
}

}  // namespace tervane
