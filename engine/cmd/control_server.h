// The loopback HTTP/1.1 server of the control interface. Connections are served on an I/O thread
// that never blocks; method calls run one at a time on a call thread, so a slow "connect" delays
// only the calls queued behind it, never the reading of other requests or their time limits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "cmd/control_handler.h"
#include "common/failure.h"

namespace tervane {

struct ServerLimits {
  std::chrono::milliseconds readHeader{3000};
  std::chrono::milliseconds readRequest{10000};
  std::chrono::milliseconds idle{5000};
  // Connections that have not yet shown the token, at once: the oldest is closed for a new one.
  std::size_t unauthenticated = 64;
  // Descriptors held back for the method calls (given back while a call runs).
  std::size_t reservedDescriptors = 32;
};

// Bytes of a request head, and separately of a chunk line or the end of a chunked body.
inline constexpr std::size_t kControlHeadLimit = 8192;

class ControlServer {
 public:
  // Listens on 127.0.0.1:port (IPv4 only). A taken port fails with the listen error.
  static Result<std::unique_ptr<ControlServer>> Listen(std::uint16_t port, ControlHandler& handler,
                                                       ServerLimits limits = {});
  // Shuts down (30 s) if that was not done, then waits for a call still running.
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Starts serving. `onStopped` is called once, from the server's thread, when serving ends: with
  // nothing after a shutdown, with the failure when accepting broke down.
  void Start(std::function<void(Fault)> onStopped);

  // Stops accepting and closes idle connections (nothing of a request received yet); requests
  // already begun are read within their limits, called and answered, and waited for. A missed
  // deadline is the returned failure: the server then stops serving, but a call still running
  // goes on to its end, and the destructor waits for it.
  Fault Shutdown(std::chrono::milliseconds deadline);

  std::uint16_t Port() const;

  struct State;

 private:
  explicit ControlServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tervane
