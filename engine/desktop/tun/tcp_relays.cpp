#include "desktop/tun/tcp_relays.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "desktop/tun/asio_address.h"

namespace tervane::tun {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// Reads in a row after which a busy direction lets the other connections' handlers run.
constexpr int kReadsBeforeYield = 16;
// A read this small emptied the socket of a sender that is most likely done for now (a request,
// an answer, a game's update): the next read would only fail, so the relay waits at once.
constexpr std::size_t kSmallRead = 4096;

}  // namespace

struct TcpRelays::Connection {
  explicit Connection(tcp::socket accepted)
      : app(std::move(accepted)), remote(app.get_executor()), timer(app.get_executor()) {}

  tcp::socket app;     // accepted from the listener: the app's connection
  tcp::socket remote;  // to "socks-in"
  asio::steady_timer timer;
  IpFamily family = IpFamily::V4;
  std::uint16_t natPort = 0;
  int pumps = 0;
  bool remoteSentData = false;
  bool appFinished = false;
  bool reset = false;

  // Ends both sides at once; the app sees a TCP reset.
  void Reset() {
    if (reset) return;
    reset = true;
    error_code ignored;
    if (app.is_open()) {
      app.set_option(tcp::socket::linger(true, 0), ignored);
      app.close(ignored);
    }
    remote.close(ignored);
    timer.cancel();
  }
};

void TcpRelays::Start(tcp::socket accepted, IpFamily family) {
  auto connection = std::make_shared<Connection>(std::move(accepted));
  connection->family = family;
  live_.emplace(connection.get(), connection);
  count_.store(live_.size(), std::memory_order_relaxed);
  asio::co_spawn(context_.io, Serve(std::move(connection)), asio::detached);
}

void TcpRelays::CloseAll() {
  // Copy first: closing completes nothing synchronously, but keep the walk independent of it.
  std::vector<std::shared_ptr<Connection>> all;
  all.reserve(live_.size());
  for (auto& [key, connection] : live_) all.push_back(connection);
  for (auto& connection : all) {
    error_code ignored;
    connection->app.close(ignored);
    connection->remote.close(ignored);
    connection->timer.cancel();
  }
}

void TcpRelays::ResetAll() {
  std::vector<std::shared_ptr<Connection>> all;
  all.reserve(live_.size());
  for (auto& [key, connection] : live_) all.push_back(connection);
  for (auto& connection : all) connection->Reset();
}

asio::awaitable<void> TcpRelays::Serve(std::shared_ptr<Connection> connection) {
  error_code ec;
  const auto peer = connection->app.remote_endpoint(ec);
  const auto& addresses = context_.settings.addresses;
  std::optional<NatFlow> flow;
  // Only connections that came through the TUN (from the NAT peer) are ours to carry.
  if (!ec && FromAsio(peer.address()) == addresses.Peer(connection->family)) {
    connection->natPort = peer.port();
    flow = context_.nat.Accepted(connection->family, connection->natPort, NatTable::Clock::now());
  }
  if (!flow) {
    connection->Reset();
    Finish(connection);
    co_return;
  }

  auto& app = connection->app;
  app.set_option(tcp::no_delay(true), ec);
  app.set_option(
      asio::socket_base::send_buffer_size(static_cast<int>(context_.settings.tcpSendBuffer)), ec);
  app.set_option(
      asio::socket_base::receive_buffer_size(static_cast<int>(context_.settings.tcpReceiveBuffer)),
      ec);

  // The handshake with "socks-in" is bounded: a server that never answers must not hold the
  // connection for ever.
  std::weak_ptr<Connection> weak = connection;
  connection->timer.expires_after(context_.settings.socksHandshakeTimeout);
  connection->timer.async_wait([weak](const error_code& timerError) {
    if (auto alive = weak.lock(); alive && !timerError) {
      error_code ignored;
      alive->remote.close(ignored);
    }
  });
  // A greeted connection from the pool saves the loopback handshake and the greeting.
  auto pooled = context_.pool.Take(NatTable::Clock::now());
  const bool greeted = pooled.has_value();
  if (pooled) connection->remote = std::move(*pooled);
  auto request = context_.socks.RequestConnect(connection->remote, flow->destination, greeted);
  const Fault requestFault = co_await std::move(request);
  if (requestFault || !app.is_open()) {
    // Not carried: the app gets a reset.
    connection->timer.cancel();
    connection->Reset();
    Finish(connection);
    co_return;
  }
  app.non_blocking(true, ec);
  connection->remote.non_blocking(true, ec);
  connection->pumps = 2;
  // "socks-in" reads what follows the request as the connection's first bytes, so the app's
  // bytes go on at once instead of waiting a round trip for the server's reply.
  asio::co_spawn(context_.io, Pump(connection, true),
                 [this, connection](std::exception_ptr) { PumpEnded(connection); });
  auto reply = context_.socks.ConnectReply(connection->remote, greeted);
  const Fault replyFault = co_await std::move(reply);
  connection->timer.cancel();
  if (replyFault || connection->reset) {
    connection->Reset();
    PumpEnded(connection);  // this direction never started
    co_return;
  }
  asio::co_spawn(context_.io, Pump(connection, false),
                 [this, connection](std::exception_ptr) { PumpEnded(connection); });
}

// Moves bytes one way until end of stream or failure. Data is read into the shared scratch buffer
// and written on without waiting, and only a remainder the receiver cannot take yet is copied and
// written asynchronously. Reading is tried before readiness is awaited (without a buffer): in a
// bulk transfer the next chunk is usually there already, and each wait costs a round through the
// event loop.
asio::awaitable<void> TcpRelays::Pump(std::shared_ptr<Connection> connection, bool upstream) {
  tcp::socket& from = upstream ? connection->app : connection->remote;
  tcp::socket& to = upstream ? connection->remote : connection->app;
  auto& scratch = context_.scratch;
  auto& counters = context_.counters;
  error_code ec;
  int streak = 0;
  bool drained = false;
  for (;;) {
    if (drained) {
      drained = false;
      streak = 0;
      co_await from.async_wait(tcp::socket::wait_read,
                               asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    const std::size_t n = from.read_some(asio::buffer(scratch), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      drained = true;
      continue;
    }
    if (ec == asio::error::eof) {
      if (upstream) {
        connection->appFinished = true;
        connection->remote.shutdown(tcp::socket::shutdown_send, ec);
      } else if (!connection->remoteSentData && !connection->appFinished) {
        // "socks-in" answers CONNECT before it reaches the destination and closes the connection
        // when the destination refuses it; an end before a single byte is that refusal, and the
        // app learns it as a reset, as from the destination itself.
        connection->Reset();
      } else {
        connection->app.shutdown(tcp::socket::shutdown_send, ec);
      }
      co_return;
    }
    if (ec) break;
    if (!upstream) {
      counters.down.fetch_add(n, std::memory_order_relaxed);
      connection->remoteSentData = true;
    }
    std::size_t written = to.write_some(asio::buffer(scratch.data(), n), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      written = 0;
      ec = {};
    }
    if (ec) break;
    if (written < n) {
      std::vector<std::uint8_t> rest(scratch.begin() + static_cast<std::ptrdiff_t>(written),
                                     scratch.begin() + static_cast<std::ptrdiff_t>(n));
      co_await asio::async_write(to, asio::buffer(rest),
                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    if (upstream) counters.up.fetch_add(n, std::memory_order_relaxed);
    if (n < kSmallRead) {
      drained = true;
    } else if (++streak == kReadsBeforeYield) {
      // A source that always has more must not keep the other connections waiting.
      streak = 0;
      co_await asio::post(context_.io, asio::use_awaitable);
    }
  }
  // A failure on either side ends both; the app sees a reset rather than a clean end.
  connection->Reset();
}

void TcpRelays::PumpEnded(const std::shared_ptr<Connection>& connection) {
  if (--connection->pumps == 0) Finish(connection);
}

void TcpRelays::Finish(const std::shared_ptr<Connection>& connection) {
  error_code ignored;
  connection->app.close(ignored);
  connection->remote.close(ignored);
  connection->timer.cancel();
  if (connection->natPort != 0) {
    context_.nat.Closed(connection->family, connection->natPort, NatTable::Clock::now());
  }
  live_.erase(connection.get());
  count_.store(live_.size(), std::memory_order_relaxed);
}

}  // namespace tervane::tun
