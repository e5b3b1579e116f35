// Conversions between the packet layer's addresses and Boost.Asio's.
#pragma once

#include <boost/asio/ip/address.hpp>

#include "desktop/tun/packet.h"

namespace tervane::tun {

inline boost::asio::ip::address ToAsio(const IpAddress& address) {
  if (address.family == IpFamily::V4) {
    // An IPv4 address takes up only the first four bytes; the others are ignored.
    return boost::asio::ip::address_v4(
        {address.bytes[0], address.bytes[1], address.bytes[2], address.bytes[3]});
  }
  return boost::asio::ip::address_v6(address.bytes);
}

// An IPv4-mapped IPv6 address becomes IPv4.
inline IpAddress FromAsio(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    // Recurses once at most, since the converted address is plain IPv4. The conversion throws for
    // an address that is not mapped, hence the test before it.
    return FromAsio(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()));
  }
  if (address.is_v4()) {
    const auto b = address.to_v4().to_bytes();
    return IpAddress::V4(b[0], b[1], b[2], b[3]);
  }
  // The bytes carry no scope id, so a link-local address loses its interface here.
  return IpAddress::V6(address.to_v6().to_bytes());
}

}  // namespace tervane::tun
