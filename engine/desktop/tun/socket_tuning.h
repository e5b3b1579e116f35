// Socket settings that differ between operating systems.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "desktop/tun/packet.h"

namespace tervane::tun {

// Lets the listener bind to the adapter's address before the address is assigned, where the
// system allows it (Linux IP_FREEBIND); elsewhere binding is retried until the address appears.
void AllowBindBeforeAddress(boost::asio::ip::tcp::acceptor& acceptor, IpFamily family);

// Gives a UDP socket a receive buffer of `bytes`, beyond the system's usual cap where the process
// may (Linux: SO_RCVBUFFORCE, which needs administrator rights, as the engine has). Best effort.
void EnlargeReceiveBuffer(boost::asio::ip::udp::socket& socket, int bytes);

}  // namespace tervane::tun
