// Bytes moved through the proxy core's "socks-in" inbound. The forwarder is the only client of that
// inbound, so it counts; the core lifecycle reads and resets the counters per connection.
#pragma once

#include <atomic>
#include <cstdint>

namespace tervane {

struct TrafficCounters {
  std::atomic<std::uint64_t> up{0};    // written by local clients into "socks-in"
  std::atomic<std::uint64_t> down{0};  // returned to local clients from "socks-in"

  void Reset() {
    up.store(0, std::memory_order_relaxed);
    down.store(0, std::memory_order_relaxed);
  }
};

}  // namespace tervane
