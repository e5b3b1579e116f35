// The pool of greeted connections to "socks-in", against a scripted greeting server on loopback
// (run on the test's own event loop) and against Debian's v2ray.
#include "desktop/tun/socks_pool.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <string>

#include "integration/support/tun_v2ray.h"
#include "prerequisite.h"

namespace tervane::tun {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;
using namespace tervane::tun::testing;
using Clock = SocksPool::Clock;

// Accepts connections and, when `answer`, grants "no authentication" to each greeting; records
// what every connection sent after its greeting and whether the client has closed it.
class GreetingServer {
 public:
  struct Peer {
    explicit Peer(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    std::string afterGreeting;
    bool ended = false;
  };

  GreetingServer(asio::io_context& io, bool answer)
      : acceptor_(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)), answer_(answer) {
    asio::co_spawn(io, Accept(), asio::detached);
  }
  // Its coroutines then end with errors, touching only what they own.
  ~GreetingServer() {
    error_code ignored;
    acceptor_.close(ignored);
    for (auto& peer : peers_) peer->socket.close(ignored);
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  const std::vector<std::shared_ptr<Peer>>& peers() const { return peers_; }
  std::size_t ended() const {
    return static_cast<std::size_t>(
        std::count_if(peers_.begin(), peers_.end(), [](const auto& peer) { return peer->ended; }));
  }
  void CloseEvery() {
    for (auto& peer : peers_) peer->socket.close();
  }
  void WriteToEvery(const std::string& bytes) {
    for (auto& peer : peers_) asio::write(peer->socket, asio::buffer(bytes));
  }

 private:
  asio::awaitable<void> Accept() {
    for (;;) {
      error_code ec;
      tcp::socket socket(acceptor_.get_executor());
      co_await acceptor_.async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      auto peer = std::make_shared<Peer>(std::move(socket));
      peers_.push_back(peer);
      asio::co_spawn(acceptor_.get_executor(), Serve(peer), asio::detached);
    }
  }

  asio::awaitable<void> Serve(std::shared_ptr<Peer> peer) {
    error_code ec;
    std::string greeting(3, '\0');
    co_await asio::async_read(peer->socket, asio::buffer(greeting),
                              asio::redirect_error(asio::use_awaitable, ec));
    if (!ec && answer_) {
      const std::uint8_t granted[] = {5, 0};
      co_await asio::async_write(peer->socket, asio::buffer(granted),
                                 asio::redirect_error(asio::use_awaitable, ec));
    }
    char buffer[256];
    while (!ec) {
      const std::size_t n = co_await peer->socket.async_read_some(
          asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
      peer->afterGreeting.append(buffer, n);
    }
    peer->ended = ec == asio::error::eof;
  }

  tcp::acceptor acceptor_;
  bool answer_;
  std::vector<std::shared_ptr<Peer>> peers_;
};

class SocksPoolTest : public ::testing::Test {
 protected:
  static constexpr SocksPoolLimits kLimits{.size = 2, .idle = std::chrono::seconds(2)};

  std::unique_ptr<SocksPool> Pool(std::uint16_t port) {
    return std::make_unique<SocksPool>(
        io_, Socks5Client(tcp::endpoint(asio::ip::address_v4::loopback(), port)), kLimits);
  }

  // Runs the event loop until `condition` holds (false after a generous limit).
  template <class Condition>
  bool RunUntil(Condition condition) {
    const auto deadline = Clock::now() + 5s;
    while (!condition()) {
      if (Clock::now() >= deadline) return false;
      io_.restart();
      io_.run_for(5ms);
    }
    return true;
  }
  // Lets what is under way on loopback arrive.
  void Settle() {
    io_.restart();
    io_.run_for(50ms);
  }

  asio::io_context io_;
};

TEST_F(SocksPoolTest, FillsOnDemandAndTopsUpWhatIsTaken) {
  GreetingServer server(io_, true);
  auto pool = Pool(server.port());
  Settle();
  EXPECT_TRUE(server.peers().empty()) << "nothing is opened before the first demand";

  EXPECT_FALSE(pool->Take(Clock::now())) << "an empty pool leaves the dial to the caller";
  ASSERT_TRUE(RunUntil([&] { return pool->ready() == 2; }));
  EXPECT_EQ(server.peers().size(), 2u);

  auto taken = pool->Take(Clock::now());
  ASSERT_TRUE(taken);
  ASSERT_TRUE(RunUntil([&] { return pool->ready() == 2; }));
  EXPECT_EQ(server.peers().size(), 3u);

  // What the taken connection sends next is what the server reads after the greeting.
  asio::write(*taken, asio::buffer(std::string("request")));
  ASSERT_TRUE(RunUntil([&] {
    return std::any_of(server.peers().begin(), server.peers().end(),
                       [](const auto& peer) { return peer->afterGreeting == "request"; });
  }));
}

TEST_F(SocksPoolTest, ConnectionsOlderThanTheIdleLimitAreClosedAndNotReplaced) {
  GreetingServer server(io_, true);
  auto pool = Pool(server.port());
  (void)pool->Take(Clock::now());
  ASSERT_TRUE(RunUntil([&] { return pool->ready() == 2; }));

  pool->DropIdle(Clock::now() + kLimits.idle);
  EXPECT_EQ(pool->ready(), 0u);
  EXPECT_EQ(pool->opening(), 0u);
  ASSERT_TRUE(RunUntil([&] { return server.ended() == 2; }));
  Settle();
  EXPECT_EQ(server.peers().size(), 2u);

  // Take does not hand out one that has waited too long, even before the timer got to it.
  (void)pool->Take(Clock::now());
  ASSERT_TRUE(RunUntil([&] { return pool->ready() == 2; }));
  EXPECT_FALSE(pool->Take(Clock::now() + kLimits.idle));
  EXPECT_TRUE(RunUntil([&] { return server.ended() == 4; }));
}

TEST_F(SocksPoolTest, ConnectionTheServerEndedOrWroteToIsNeverTaken) {
  struct Case {
    const char* name;
    void (*act)(GreetingServer&);
  };
  const Case cases[] = {
      {"closed by the server", [](GreetingServer& server) { server.CloseEvery(); }},
      {"unasked bytes from the server",
       [](GreetingServer& server) { server.WriteToEvery("\x05\x01"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GreetingServer server(io_, true);
    auto pool = Pool(server.port());
    (void)pool->Take(Clock::now());
    ASSERT_TRUE(RunUntil([&] { return pool->ready() == 2 && server.peers().size() == 2; }));
    c.act(server);
    Settle();
    EXPECT_FALSE(pool->Take(Clock::now()));
    EXPECT_EQ(pool->ready(), 0u);
    EXPECT_EQ(pool->opening(), 2u) << "the demand still tops the pool up";
    // Its pending operations end before it goes.
    pool->CloseAll();
    ASSERT_TRUE(RunUntil([&] { return pool->opening() == 0; }));
    Settle();
  }
}

TEST_F(SocksPoolTest, UnansweredGreetingIsGivenUpAtTheIdleLimit) {
  GreetingServer server(io_, false);
  auto pool = Pool(server.port());
  (void)pool->Take(Clock::now());
  ASSERT_TRUE(RunUntil([&] { return server.peers().size() == 2; }));
  EXPECT_EQ(pool->opening(), 2u);

  pool->DropIdle(Clock::now() + kLimits.idle);
  ASSERT_TRUE(RunUntil([&] { return pool->opening() == 0; }));
  EXPECT_EQ(pool->ready(), 0u);
  EXPECT_TRUE(RunUntil([&] { return server.ended() == 2; }));
}

TEST_F(SocksPoolTest, ClosedPoolOpensNothingUntilReopened) {
  GreetingServer server(io_, true);
  auto pool = Pool(server.port());
  (void)pool->Take(Clock::now());
  ASSERT_TRUE(RunUntil([&] { return pool->ready() == 2; }));

  pool->CloseAll();
  EXPECT_EQ(pool->ready(), 0u);
  EXPECT_FALSE(pool->Take(Clock::now()));
  EXPECT_EQ(pool->opening(), 0u);
  EXPECT_TRUE(RunUntil([&] { return server.ended() == 2; }));

  pool->Reopen();
  (void)pool->Take(Clock::now());
  EXPECT_TRUE(RunUntil([&] { return pool->ready() == 2; }));
}

// v2ray's "socks-in" reads the request whenever it comes after the greeting it answered (within its
// handshake time-out), and the app's first bytes may follow the request at once.
TEST_F(SocksPoolTest, V2rayCarriesAGreetedConnectionThatWaitedForItsRequest) {
  TERVANE_REQUIRE(HaveProgram("/usr/bin/v2ray") ? "" : "Debian's v2ray is not installed");
  tcp::acceptor echo(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const std::uint16_t socksPort = FreeLoopbackPort();
  ChildProcess v2ray(
      {"/usr/bin/v2ray", "-config", "stdin:"},
      V2rayConfig(socksPort, "127.0.0.1:" + std::to_string(echo.local_endpoint().port())));
  ASSERT_TRUE(WaitForTcpPort(socksPort, 10s)) << "v2ray did not start";
  const Socks5Client socks(tcp::endpoint(asio::ip::address_v4::loopback(), socksPort));
  SocksPool pool(io_, socks, kLimits);
  (void)pool.Take(Clock::now());
  ASSERT_TRUE(RunUntil([&] { return pool.ready() == 2; }));
  Settle();  // the connections wait for their requests a while
  auto taken = pool.Take(Clock::now());
  ASSERT_TRUE(taken);

  asio::co_spawn(
      io_,
      [&echo]() -> asio::awaitable<void> {
        tcp::socket peer = co_await echo.async_accept(asio::use_awaitable);
        std::string message(32, '\0');
        co_await asio::async_read(peer, asio::buffer(message), asio::use_awaitable);
        co_await asio::async_write(peer, asio::buffer(message), asio::use_awaitable);
      },
      asio::detached);
  const std::string message(32, 'm');  // enough for the core's sniffing to decide at once
  std::string echoed;
  Fault fault = Failure("not finished");
  bool done = false;
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> {
        const Endpoint destination{IpAddress::V4(192, 0, 2, 7), 7};
        auto request = socks.RequestConnect(*taken, destination, true);
        fault = co_await std::move(request);
        if (!fault) {
          co_await asio::async_write(*taken, asio::buffer(message), asio::use_awaitable);
          auto reply = socks.ConnectReply(*taken, true);
          fault = co_await std::move(reply);
        }
        if (!fault) {
          echoed.resize(message.size());
          co_await asio::async_read(*taken, asio::buffer(echoed), asio::use_awaitable);
        }
        done = true;
      },
      asio::detached);
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_FALSE(fault) << fault->text();
  EXPECT_EQ(echoed, message);
}

}  // namespace
}  // namespace tervane::tun
