// The forwarder's SOCKS5 client: no authentication, CONNECT and UDP ASSOCIATE.
#pragma once

// clang-format off
#include <utility>  // first: Boost 1.74's awaitable uses std::exchange without it
// clang-format on

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <optional>

#include "common/failure.h"
#include "desktop/tun/packet.h"

namespace tervane::tun {

class Socks5Client {
 public:
  explicit Socks5Client(boost::asio::ip::tcp::endpoint server) : server_(std::move(server)) {}
  const boost::asio::ip::tcp::endpoint& server() const { return server_; }

  // Connects `socket` to the server and has it CONNECT to `target`; afterwards the socket
  // carries the connection's bytes.
  boost::asio::awaitable<Fault> Connect(boost::asio::ip::tcp::socket& socket,
                                        const Endpoint& target) const;

  // Opens the control connection `control` and asks for a UDP association; yields the address
  // to send datagrams to. The association lives as long as the control connection.
  boost::asio::awaitable<Result<boost::asio::ip::udp::endpoint>> Associate(
      boost::asio::ip::tcp::socket& control) const;

 private:
  // Sends the greeting and `request`; the address the server says it bound, which is empty when
  // it named a host instead.
  boost::asio::awaitable<Result<std::optional<Endpoint>>> Exchange(
      boost::asio::ip::tcp::socket& socket, std::vector<std::uint8_t> request) const;

  boost::asio::ip::tcp::endpoint server_;
};

}  // namespace tervane::tun
