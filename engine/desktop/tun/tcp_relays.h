// TCP connections accepted by the forwarder's listeners, each joined to a SOCKS5 CONNECT to the
// destination the NAT table recorded for it, and the bytes pumped both ways.
#pragma once

// clang-format off
#include <utility>  // first: Boost 1.74's awaitable uses std::exchange without it
// clang-format on

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <memory>
#include <unordered_map>

#include "desktop/tun/relay_context.h"

namespace tervane::tun {

class TcpRelays {
 public:
  explicit TcpRelays(RelayContext& context) : context_(context) {}

  // Takes a connection accepted from the NAT peer. I/O thread.
  void Start(boost::asio::ip::tcp::socket accepted, IpFamily family);
  // Closes every connection; their relays end with the pending operations. I/O thread.
  void CloseAll();
  // The same, but each app sees a TCP reset. I/O thread.
  void ResetAll();
  std::size_t size() const { return count_.load(std::memory_order_relaxed); }

  struct Connection;

 private:
  boost::asio::awaitable<void> Serve(std::shared_ptr<Connection> connection);
  boost::asio::awaitable<void> Pump(std::shared_ptr<Connection> connection, bool upstream);
  void PumpEnded(const std::shared_ptr<Connection>& connection);
  void Finish(const std::shared_ptr<Connection>& connection);

  RelayContext& context_;
  std::unordered_map<Connection*, std::shared_ptr<Connection>> live_;
  std::atomic<std::size_t> count_{0};
};

}  // namespace tervane::tun
