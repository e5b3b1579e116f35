#include "desktop/tun/socks_pool.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace tervane::tun {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// A greeted connection is usable while reading from it would block: the server has neither closed
// it nor sent anything unasked.
bool WaitingForRequest(tcp::socket& socket) {
  error_code ec;
  socket.non_blocking(true, ec);
  if (ec) return false;
  std::uint8_t byte = 0;
  (void)socket.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, ec);
  return ec == asio::error::would_block || ec == asio::error::try_again;
}

}  // namespace

SocksPool::SocksPool(asio::io_context& io, Socks5Client socks, SocksPoolLimits limits)
    : io_(io), socks_(std::move(socks)), limits_(limits), timer_(io) {}

std::optional<tcp::socket> SocksPool::Take(Clock::time_point now) {
  std::optional<tcp::socket> taken;
  while (!ready_.empty() && !taken) {
    Ready candidate = std::move(ready_.front());
    ready_.pop_front();
    if (now - candidate.since < limits_.idle && WaitingForRequest(candidate.socket)) {
      taken.emplace(std::move(candidate.socket));
    } else {
      error_code ignored;
      candidate.socket.close(ignored);
    }
  }
  Count();
  Refill(now);
  return taken;
}

void SocksPool::DropIdle(Clock::time_point now) {
  const auto expired = [&](Clock::time_point since) { return now - since >= limits_.idle; };
  error_code ignored;
  while (!ready_.empty() && expired(ready_.front().since)) {
    ready_.front().socket.close(ignored);
    ready_.pop_front();
  }
  Count();
  // A greeting still unanswered is closed; its Open then finds the socket closed and ends.
  for (const auto& opening : opening_) {
    if (expired(opening->since)) opening->socket.close(ignored);
  }
}

void SocksPool::CloseAll() {
  closed_ = true;
  error_code ignored;
  for (auto& ready : ready_) ready.socket.close(ignored);
  ready_.clear();
  Count();
  for (const auto& opening : opening_) opening->socket.close(ignored);
  timer_.cancel();
}

void SocksPool::Reopen() {
  closed_ = false;
}

void SocksPool::Refill(Clock::time_point now) {
  while (!closed_ && ready_.size() + opening_.size() < limits_.size) {
    auto opening = std::make_shared<Opening>(io_, now);
    opening_.push_back(opening);
    asio::co_spawn(io_, Open(std::move(opening)), asio::detached);
  }
  ArmTimer();
}

asio::awaitable<void> SocksPool::Open(std::shared_ptr<Opening> opening) {
  auto greeting = socks_.Greet(opening->socket);
  const Fault fault = co_await std::move(greeting);
  opening_.erase(std::find(opening_.begin(), opening_.end(), opening));
  if (fault || closed_ || !opening->socket.is_open()) {
    // A server that cannot be reached or greeted now is tried again at the next demand.
    error_code ignored;
    opening->socket.close(ignored);
    co_return;
  }
  // The core's handshake time-out runs from its accept, so the wait counts from the dial.
  ready_.push_back({std::move(opening->socket), opening->since});
  Count();
  ArmTimer();
}

// One timer for the pool, due when the oldest connection or greeting reaches the idle limit.
void SocksPool::ArmTimer() {
  if (timerArmed_ || closed_) return;
  std::optional<Clock::time_point> oldest;
  if (!ready_.empty()) oldest = ready_.front().since;
  for (const auto& opening : opening_) {
    if (!oldest || opening->since < *oldest) oldest = opening->since;
  }
  if (!oldest) return;
  timerArmed_ = true;
  timer_.expires_at(*oldest + limits_.idle);
  timer_.async_wait([this](const error_code& ec) {
    timerArmed_ = false;
    if (ec || closed_) return;
    DropIdle(Clock::now());
    ArmTimer();
  });
}

}  // namespace tervane::tun
