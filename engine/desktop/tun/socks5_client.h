// The forwarder's SOCKS5 client: no authentication, CONNECT and UDP ASSOCIATE.
#pragma once

// clang-format off
#include <utility>  // first: Boost 1.74's awaitable uses std::exchange without it
// clang-format on

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <optional>
#include <string_view>

#include "common/failure.h"
#include "desktop/tun/packet.h"

namespace tervane::tun {

class Socks5Client {
 public:
  explicit Socks5Client(boost::asio::ip::tcp::endpoint server) : server_(std::move(server)) {}
  const boost::asio::ip::tcp::endpoint& server() const { return server_; }

  // Connects `socket` to the server and asks it to CONNECT to `target`; on a `greeted` socket
  // (see Greet) only the request is sent. The server reads what follows the request as the
  // connection's first bytes, so the caller may send them before ConnectReply; once that
  // succeeds, the socket carries the connection's bytes both ways.
  boost::asio::awaitable<Fault> RequestConnect(boost::asio::ip::tcp::socket& socket,
                                               const Endpoint& target, bool greeted = false) const;
  boost::asio::awaitable<Fault> ConnectReply(boost::asio::ip::tcp::socket& socket,
                                             bool greeted = false) const;

  // Connects `socket` and has the server accept "no authentication": the socket then waits for
  // its request, which must come before the server's handshake time-out.
  boost::asio::awaitable<Fault> Greet(boost::asio::ip::tcp::socket& socket) const;

  // Opens the control connection `control` and asks for a UDP association; yields the address
  // to send datagrams to. The association lives as long as the control connection.
  boost::asio::awaitable<Result<boost::asio::ip::udp::endpoint>> Associate(
      boost::asio::ip::tcp::socket& control) const;

 private:
  // Connects and sends the greeting and `request` in one write; on a greeted socket, only
  // `request`.
  boost::asio::awaitable<Fault> Request(boost::asio::ip::tcp::socket& socket,
                                        std::vector<std::uint8_t> request,
                                        bool greeted = false) const;
  // The server's answer to the greeting (unless already read) and the request: the address it
  // says it bound, which is empty when it named a host instead.
  boost::asio::awaitable<Result<std::optional<Endpoint>>> Reply(
      boost::asio::ip::tcp::socket& socket, bool greeted = false) const;
  // A socket error on the way to the server, naming the server and the step.
  Failure Failed(std::string_view what, const boost::system::error_code& ec) const;

  boost::asio::ip::tcp::endpoint server_;
};

}  // namespace tervane::tun
