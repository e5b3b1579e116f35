// Loopback connections to "socks-in" opened and greeted before they are needed, so that a new
// connection from the TUN sends its CONNECT at once instead of first paying for the loopback
// handshake, the core's accept and the greeting. The pool fills only on demand (each Take tops it
// up in the background), and a connection waits at most the idle limit, so the core's handshake
// time-out never ends one that is about to be used. One I/O thread uses it.
#pragma once

// clang-format off
#include <utility>  // first: Boost 1.74's awaitable uses std::exchange without it
// clang-format on

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "desktop/tun/settings.h"
#include "desktop/tun/socks5_client.h"

namespace tervane::tun {

class SocksPool {
 public:
  using Clock = std::chrono::steady_clock;

  SocksPool(boost::asio::io_context& io, Socks5Client socks, SocksPoolLimits limits);

  // A greeted connection waiting for its request: one the server has not closed or written to,
  // younger than the idle limit, oldest first; or none, and the caller dials its own. Either way
  // the pool is topped up in the background.
  std::optional<boost::asio::ip::tcp::socket> Take(Clock::time_point now);
  // Closes the connections that have waited longer than the idle limit (and greetings still
  // unanswered after as long). They are not replaced: only demand refills the pool. A timer calls
  // it; tests may too.
  void DropIdle(Clock::time_point now);
  // Closes everything and opens nothing more until Reopen.
  void CloseAll();
  void Reopen();

  // Greeted connections waiting (any thread may ask).
  std::size_t ready() const { return readyCount_.load(std::memory_order_relaxed); }
  std::size_t opening() const { return opening_.size(); }

 private:
  struct Ready {
    boost::asio::ip::tcp::socket socket;
    Clock::time_point since;
  };
  struct Opening {
    explicit Opening(boost::asio::io_context& io, Clock::time_point started)
        : socket(io), since(started) {}
    boost::asio::ip::tcp::socket socket;
    Clock::time_point since;
  };

  void Refill(Clock::time_point now);
  boost::asio::awaitable<void> Open(std::shared_ptr<Opening> opening);
  void ArmTimer();
  void Count() { readyCount_.store(ready_.size(), std::memory_order_relaxed); }

  boost::asio::io_context& io_;
  Socks5Client socks_;
  SocksPoolLimits limits_;
  std::deque<Ready> ready_;  // oldest first
  std::atomic<std::size_t> readyCount_{0};
  std::vector<std::shared_ptr<Opening>> opening_;
  boost::asio::steady_timer timer_;
  bool timerArmed_ = false;
  bool closed_ = false;
};

}  // namespace tervane::tun
