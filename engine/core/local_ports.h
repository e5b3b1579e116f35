// Loopback ports for the core's inbounds.
#pragma once

#include "common/failure.h"

namespace tervane {

// A TCP port that was free on 127.0.0.1 a moment ago: the system's pick for a listener on port 0,
// closed again before returning.
Result<int> freePort();

// Whether something accepts TCP connections on 127.0.0.1:`port` right now.
bool PortAccepts(int port);

}  // namespace tervane
