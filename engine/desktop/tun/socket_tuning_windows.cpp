#include "desktop/tun/socket_tuning.h"

namespace tervane::tun {

// Windows cannot bind to an address that is not assigned yet; the forwarder retries instead.
void AllowBindBeforeAddress(boost::asio::ip::tcp::acceptor&, IpFamily) {}

// Windows has no cap on a socket's buffer to get past.
void EnlargeReceiveBuffer(boost::asio::ip::udp::socket& socket, int bytes) {
  boost::system::error_code ignored;
  socket.set_option(boost::asio::socket_base::receive_buffer_size(bytes), ignored);
}

}  // namespace tervane::tun
