// The TUN adapter the engine creates: its name, its two networks, the DNS server the system is
// pointed at while connected, and its MTU. The network commands, the forwarder's addresses and
// the device all derive from this one description.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/tun/packet.h"

namespace tervane::tun {

// One address of the adapter with the length of its network's prefix.
struct AdapterNetwork {
  IpAddress address;
  int prefixLength = 0;
};

struct AdapterDescription {
  std::string_view name;
  AdapterNetwork ipv4;
  AdapterNetwork ipv6;
  IpAddress dns;
  int mtu = 0;
};

constexpr IpAddress V4Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return IpAddress{IpFamily::V4, {a, b, c, d}};
}

// From eight 16-bit groups, as an IPv6 address is written.
constexpr IpAddress V6Address(std::uint16_t g0, std::uint16_t g1, std::uint16_t g2,
                              std::uint16_t g3, std::uint16_t g4, std::uint16_t g5,
                              std::uint16_t g6, std::uint16_t g7) {
  IpAddress address{IpFamily::V6, {}};
  const std::uint16_t groups[] = {g0, g1, g2, g3, g4, g5, g6, g7};
  for (int i = 0; i < 8; ++i) {
    address.bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
    address.bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xff);
  }
  return address;
}

// 198.18.0.0/15 is reserved for benchmarking and fdfe:7465:7276::/48 is a unique local network,
// so neither collides with a network the machine is really on.
inline constexpr AdapterDescription kAdapter{
    .name = "TervaneTUN",
    .ipv4 = {V4Address(198, 18, 0, 1), 24},
    .ipv6 = {V6Address(0xfdfe, 0x7465, 0x7276, 0, 0, 0, 0, 1), 64},
    .dns = V4Address(198, 18, 0, 2),
    .mtu = 1500,
};

// The address of `network` whose host part is all zero bits (`bit` false) or all one bits.
constexpr IpAddress HostBitsAll(const AdapterNetwork& network, bool bit) {
  IpAddress out = network.address;
  const int bits = out.family == IpFamily::V4 ? 32 : 128;
  for (int i = network.prefixLength; i < bits; ++i) {
    const auto mask = static_cast<std::uint8_t>(0x80u >> (i % 8));
    if (bit) {
      out.bytes[i / 8] = static_cast<std::uint8_t>(out.bytes[i / 8] | mask);
    } else {
      out.bytes[i / 8] = static_cast<std::uint8_t>(out.bytes[i / 8] & ~mask);
    }
  }
  return out;
}

// The address of `network` with host number `host` (below 256 and within the host part).
constexpr IpAddress HostAddress(const AdapterNetwork& network, std::uint8_t host) {
  IpAddress out = HostBitsAll(network, false);
  const int last = out.family == IpFamily::V4 ? 3 : 15;
  out.bytes[last] = static_cast<std::uint8_t>(out.bytes[last] | host);
  return out;
}

// "198.18.0.1"; IPv6 in its shortest form ("fdfe:7465:7276::1").
std::string AddressText(const IpAddress& address);
// "198.18.0.1/24".
std::string NetworkText(const AdapterNetwork& network);

}  // namespace tervane::tun
