/*
 * Sets Linux socket options directly on Asio's native handles and reports no failure, so callers
 * cannot count on either setting having taken effect.
 */
#include <netinet/in.h>
#include <sys/socket.h>

#include "desktop/tun/socket_tuning.h"

namespace tervane::tun {

void AllowBindBeforeAddress(boost::asio::ip::tcp::acceptor& acceptor, IpFamily family) {
  const int on = 1;
  if (family == IpFamily::V4) {
    ::setsockopt(acceptor.native_handle(), IPPROTO_IP, IP_FREEBIND, &on, sizeof on);
  } else {
    ::setsockopt(acceptor.native_handle(), IPPROTO_IPV6, IPV6_FREEBIND, &on, sizeof on);
  }
}

void EnlargeReceiveBuffer(boost::asio::ip::udp::socket& socket, int bytes) {
  // Without CAP_NET_ADMIN the forced call fails, and the SO_RCVBUF fallback is silently capped at
  // net.core.rmem_max.
  if (::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0) {
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  }
}

}  // namespace tervane::tun
