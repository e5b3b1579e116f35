// How often a proxy core that keeps exiting is started again: a few times within a window, so that
// a crash is bridged while a core that cannot run is given up quickly.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace tervane {

inline constexpr std::size_t kCoreRestartLimit = 3;
inline constexpr std::chrono::seconds kCoreRestartWindow{60};

class RestartBudget {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Records an exit at `when`; true while no more than kCoreRestartLimit exits fall within the
  // kCoreRestartWindow that ends at `when`.
  bool Allow(TimePoint when);
  void Reset() { exits_.clear(); }

 private:
  std::deque<TimePoint> exits_;
};

}  // namespace tervane
