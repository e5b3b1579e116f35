// The operating system's requests to stop: interrupt, termination and hang-up on Linux; console
// interrupt, close, log-off and shut-down on Windows. While a subscription lives, such a request
// calls `onStop` instead of ending the process.
#pragma once

#include <functional>
#include <memory>

namespace tervane {

class StopSignals {
 public:
  static std::unique_ptr<StopSignals> Install(std::function<void()> onStop);
  virtual ~StopSignals() = default;
};

}  // namespace tervane
