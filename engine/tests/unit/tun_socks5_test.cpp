/*
 * Exercises the SOCKS5 message code twice: first as pure functions over byte arrays, then through
 * Socks5Client against a real loopback socket. The pure tests cover requests, replies and UDP
 * datagrams, including input cut short. The client test runs a coroutine on its own io_context
 * while FakeServer answers from a blocking thread, and reads on past the reply to show that no
 * byte of the stream was lost or left over.
 */
#include <gtest/gtest.h>

// clang-format off
#include <utility>  // first: Boost 1.74's awaitable uses std::exchange without it
// clang-format on

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <string>
#include <thread>

#include "desktop/tun/socks5.h"
#include "desktop/tun/socks5_client.h"

namespace tervane::tun::socks5 {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Endpoint kV4{IpAddress::V4(93, 184, 216, 34), 443};
const Endpoint kV6{IpAddress::V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 53};

TEST(TunSocks5, RequestsCarryTheTargetAddress) {
  EXPECT_EQ(BuildRequest(Command::kConnect, kV4),
            (Bytes{5, 1, 0, 1, 93, 184, 216, 34, 0x01, 0xbb}));
  // The 22 bytes are three fixed ones, the address type, 16 address bytes and the port. Indexes 4
  // and 19 are therefore the first and last address bytes, and 20 and 21 hold port 53 in network
  // byte order.
  const Bytes v6 = BuildRequest(Command::kUdpAssociate, kV6);
  ASSERT_EQ(v6.size(), 3u + 1 + 16 + 2);
  EXPECT_EQ((Bytes{v6[0], v6[1], v6[3], v6[4], v6[5], v6[19], v6[20], v6[21]}),
            (Bytes{5, 3, 4, 0x20, 0x01, 1, 0, 53}));
  // Both bytes count: the version must be 5 and the chosen method 0. 0xff is the protocol's answer
  // that no offered method is acceptable.
  EXPECT_TRUE(MethodAccepted(Bytes{5, 0}));
  EXPECT_FALSE(MethodAccepted(Bytes{5, 0xff}));
  EXPECT_FALSE(MethodAccepted(Bytes{4, 0}));
}

TEST(TunSocks5, RepliesAreMeasuredThenDecoded) {
  struct Case {
    const char* name;
    Bytes reply;
    std::size_t length;  // from the first five bytes; 0 = invalid
    std::uint8_t code;
    std::optional<Endpoint> bound;
  };
  const Case cases[] = {
      {"v4 success",
       {5, 0, 0, 1, 127, 0, 0, 1, 0x1f, 0x90},
       10,
       0,
       Endpoint{IpAddress::V4(127, 0, 0, 1), 8080}},
      {"v6 refused",
       {5, 5, 0, 4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 53},
       22,
       5,
       kV6},
      {"host name", {5, 0, 0, 3, 3, 'a', 'b', 'c', 0, 80}, 10, 0, std::nullopt},
      {"bad version", {4, 0, 0, 1, 0, 0, 0, 0, 0, 0}, 0, 0, std::nullopt},
      {"bad reserved", {5, 0, 1, 1, 0, 0, 0, 0, 0, 0}, 0, 0, std::nullopt},
      {"unknown type", {5, 0, 0, 9, 0, 0, 0, 0, 0, 0}, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    // Five bytes are enough to know the full size, because the fifth is the length when the
    // address is a host name: "abc" gives 4 + 1 + 3 + 2 = 10. IPv4 gives 4 + 4 + 2 = 10 and IPv6
    // gives 4 + 16 + 2 = 22.
    EXPECT_EQ(ReplyLength({c.reply.data(), kReplyPrefixLength}), c.length) << c.name;
    const auto parsed = ParseReply(c.reply);
    if (c.length == 0) {
      EXPECT_FALSE(parsed) << c.name;
      continue;
    }
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(parsed->code, c.code) << c.name;
    EXPECT_EQ(parsed->bound, c.bound) << c.name;
    // A reply one byte short must be refused, not decoded with part of its port.
    EXPECT_FALSE(ParseReply({c.reply.data(), c.reply.size() - 1})) << c.name;
  }
  EXPECT_EQ(ReplyCodeText(5), "connection refused");
}

TEST(TunSocks5, UdpDatagramsRoundTripAndRejectFragments) {
  for (const Endpoint& target : {kV4, kV6}) {
    Bytes datagram;
    AppendUdpHeader(target, datagram);
    datagram.insert(datagram.end(), {'p', 'i', 'n', 'g'});
    const auto parsed = ParseUdpDatagram(datagram);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->source, target);
    EXPECT_EQ(Bytes(parsed->payload.begin(), parsed->payload.end()), (Bytes{'p', 'i', 'n', 'g'}));
    Bytes fragment = datagram;
    // The third header byte is the fragment number; zero marks a datagram that stands alone.
    fragment[2] = 1;
    EXPECT_FALSE(ParseUdpDatagram(fragment));
    // The payload is four bytes, so size() - 4 is the header's length and each n cuts into the
    // header: 0 to 9 for IPv4, 0 to 21 for IPv6.
    for (std::size_t n = 0; n < datagram.size() - 4; ++n) {
      EXPECT_FALSE(ParseUdpDatagram({datagram.data(), n})) << n;
    }
  }
  EXPECT_FALSE(ParseUdpDatagram(Bytes{0, 0, 0, 3, 1, 'a', 0, 53, 'x'})) << "host names are skipped";
}

// A server on loopback that takes one client's greeting and request, then answers with the
// method choice, `reply` and `after` in one write.
class FakeServer {
 public:
  // Port 0 lets the system pick a free port, which endpoint_ records before the thread starts. The
  // acceptor is already listening by then, so a client may connect before the thread reaches
  // accept.
  FakeServer(Bytes reply, std::string after)
      : acceptor_(io_, {boost::asio::ip::address_v4::loopback(), 0}),
        endpoint_(acceptor_.local_endpoint()) {
    thread_ = std::thread([this, reply = std::move(reply), after = std::move(after)] {
      boost::system::error_code ec;
      boost::asio::ip::tcp::socket peer(io_);
      acceptor_.accept(peer, ec);
      if (ec) return;
      std::uint8_t request[3 + 3 + 1 + 4 + 2];  // greeting, then a request for an IPv4 address
      // Blocks until all 13 bytes are in, and nothing is sent before that. The client therefore
      // has to send its request without waiting for the method choice, or both sides would wait
      // for each other.
      boost::asio::read(peer, boost::asio::buffer(request), ec);
      if (ec) return;
      Bytes out{5, 0};
      out.insert(out.end(), reply.begin(), reply.end());
      out.insert(out.end(), after.begin(), after.end());
      // With one write, the bytes after the reply can already be waiting when the client reads it,
      // so a client that reads too much would swallow them.
      boost::asio::write(peer, boost::asio::buffer(out), ec);
      std::uint8_t rest[1];
      boost::asio::read(peer, boost::asio::buffer(rest), ec);  // until the client closes
    });
  }
  // The thread uses io_ and acceptor_, so it has to end before the members are destroyed.
  ~FakeServer() { thread_.join(); }
  const boost::asio::ip::tcp::endpoint& endpoint() const { return endpoint_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::endpoint endpoint_;
  std::thread thread_;
};

// A reply naming a host of the longest length RFC 1928 allows (255 bytes).
Bytes LongestHostReply(std::uint8_t code) {
  // The reply is 5 + 255 + 2 = 262 bytes long, and its port bytes 0x04, 0x38 are 1080.
  Bytes reply{5, code, 0, 3, 255};
  reply.insert(reply.end(), 255, 'h');
  reply.insert(reply.end(), {0x04, 0x38});
  return reply;
}

TEST(TunSocks5Client, TakesARepliedHostNameOfTheLongestLength) {
  struct Case {
    const char* label;
    Command command;
    std::uint8_t code;
    std::string want;  // the failure text, empty for success
  };
  const Case cases[] = {
      {"connect", Command::kConnect, 0, ""},
      {"connect refused", Command::kConnect, 5, "SOCKS5: connection refused"},
      {"associate", Command::kUdpAssociate, 0, "SOCKS5 server bound a host name"},
  };
  for (const auto& c : cases) {
    FakeServer server(LongestHostReply(c.code), "after");
    const Socks5Client client(server.endpoint());
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    // This text remains if the coroutine ends before it sets a result, so such a run can't pass
    // for a success, which is the empty string.
    std::string failure = "not run";
    std::string payload;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          Fault fault;
          if (c.command == Command::kConnect) {
            auto request = client.RequestConnect(socket, kV4);
            fault = co_await std::move(request);
            if (!fault) {
              auto reply = client.ConnectReply(socket);
              fault = co_await std::move(reply);
            }
          } else {
            auto associate = client.Associate(socket);
            auto relay = co_await std::move(associate);
            // A bound host name is a failure only here: ConnectReply reads past the name, while
            // Associate reports it as a fault.
            fault = relay.fault();
          }
          failure = fault ? fault->text() : "";
          if (fault) co_return;
          // The reply was consumed exactly: what follows it is the connection's.
          std::string read(5, '\0');
          boost::system::error_code ec;
          co_await boost::asio::async_read(
              socket, boost::asio::buffer(read),
              boost::asio::redirect_error(boost::asio::use_awaitable, ec));
          if (!ec) payload = read;
        },
        boost::asio::detached);
    // Returns once the coroutine has finished, so failure and payload are settled before they are
    // checked below.
    io.run();
    // Closing the socket ends the server thread's last read, which the join in ~FakeServer waits
    // for.
    socket.close();
    EXPECT_EQ(failure, c.want) << c.label;
    if (c.want.empty()) {
      EXPECT_EQ(payload, "after") << c.label;
    }
  }
}

}  // namespace
}  // namespace tervane::tun::socks5
