// What the control interface needs of the tunnel session. The real session implements it; tests
// use small doubles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/failure.h"

namespace tervane {

// What the self-check after a connect found, one word per check:
//   dns:  "ok" (the system's and the previous resolvers are reached through the tunnel and
//         answer), "leaked" (one of them is reached by another interface), "unanswered";
//   ipv6: "ok" (enters the tunnel), "blocked" (no route at all), "direct" (another interface);
//   tcp:  "ok" (an ordinary connection enters the tunnel), "direct", "failed".
struct LeakChecks {
  std::string dns;
  std::string ipv6;
  std::string tcp;
  bool operator==(const LeakChecks&) const = default;
};

// The status record: {"available", "checks" (once the self-check has run), "protocolVersion",
// "startedAt", "state"}.
struct StatusRecord {
  std::string state = "disconnected";  // "connected", "disconnecting" or "disconnected"
  std::int64_t startedAt = 0;          // ms since the Unix epoch, 0 when not connected
  std::optional<LeakChecks> checks;    // only while connected, after the self-check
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
