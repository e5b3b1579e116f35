// Reading the core's metrics endpoint on loopback.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/failure.h"

namespace tervane {

// The body of GET `target` from 127.0.0.1:`port`, all within `deadline`; anything but status 200
// is a failure.
Result<std::string> FetchLoopback(int port, std::string_view target,
                                  std::chrono::milliseconds deadline);

}  // namespace tervane
