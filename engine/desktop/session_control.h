// What the control interface needs of the tunnel session. The real session implements it; tests
// use small doubles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/failure.h"

namespace tervane {

// The status record: {"available", "protocolVersion", "startedAt", "state"}.
struct StatusRecord {
  std::string state = "disconnected";  // "connected", "disconnecting" or "disconnected"
  std::int64_t startedAt = 0;          // ms since the Unix epoch, 0 when not connected
};

class SessionControl {
 public:
  virtual ~SessionControl() = default;
  // Connects from the profile text, or fails with a text shown to the user; after a failure the
  // session is unchanged or rolled back.
  virtual Fault Start(std::string_view profileText) = 0;
  // Disconnects; stopping an idle session succeeds.
  virtual Fault Stop() = 0;
  virtual StatusRecord Status() const = 0;
};

}  // namespace tervane
