/*
 * Finds and probes TCP ports on the IPv4 loopback address, with short-lived sockets and no shared
 * state.
 */
#include "core/local_ports.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace tervane {

using boost::asio::ip::tcp;

Result<int> freePort() {
  boost::asio::io_context io;
  tcp::acceptor acceptor(io);
  boost::system::error_code error;
  // Port 0 lets the system choose. The acceptor closes on return, so the number is free for the
  // core but not reserved, and another program may take it first.
  const tcp::endpoint any(boost::asio::ip::address_v4::loopback(), 0);
  acceptor.open(any.protocol(), error);
  if (!error) acceptor.bind(any, error);
  if (!error) acceptor.listen(1, error);
  if (error) return Failure("选择本地端口: " + error.message());
  const auto endpoint = acceptor.local_endpoint(error);
  if (error) return Failure("选择本地端口: " + error.message());
  return static_cast<int>(endpoint.port());
}

bool PortAccepts(int port) {
  boost::asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code error;
  socket.connect(
      tcp::endpoint(boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)),
      error);
  if (error) return false;
  // Reuses `error` but ignores it: the connection was already accepted.
  socket.close(error);
  return true;
}

}  // namespace tervane
