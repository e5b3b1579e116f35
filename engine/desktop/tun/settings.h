// The forwarder's settings and the addresses of the TUN networks it serves.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/failure.h"
#include "desktop/tun/adapter.h"
#include "desktop/tun/nat_table.h"
#include "desktop/tun/packet.h"

namespace tervane::tun {

// The host number of the NAT peers in the adapter's networks.
inline constexpr std::uint8_t kNatPeerHost = 0xfe;

// The adapter's own addresses (where the TCP listeners are bound) and the NAT peers: unused
// addresses of the same networks that translated connections appear to come from.
struct TunAddresses {
  IpAddress local4 = kAdapter.ipv4.address;
  IpAddress peer4 = HostAddress(kAdapter.ipv4, kNatPeerHost);
  IpAddress broadcast4 = HostBitsAll(kAdapter.ipv4, true);
  IpAddress local6 = kAdapter.ipv6.address;
  IpAddress peer6 = HostAddress(kAdapter.ipv6, kNatPeerHost);

  const IpAddress& Local(IpFamily family) const { return family == IpFamily::V4 ? local4 : local6; }
  const IpAddress& Peer(IpFamily family) const { return family == IpFamily::V4 ? peer4 : peer6; }
};

inline constexpr std::string_view kDefaultTcpSendBuffer = "256kb";
inline constexpr std::string_view kDefaultTcpReceiveBuffer = "512kb";
inline constexpr std::uint32_t kMinTcpBuffer = 4096;
inline constexpr std::uint32_t kMaxTcpBuffer = 4 * 1024 * 1024;

// A buffer size such as "256kb", "4mb" or "8192" with binary units (k = 1024), case-insensitive,
// within kMinTcpBuffer..kMaxTcpBuffer.
Result<std::uint32_t> ParseBufferSize(std::string_view text);

// Loopback connections to "socks-in" opened and greeted ahead of need (socks_pool.h). `idle` stays
// well under the cores' handshake time-out (policy "handshake", 4 s by default), which runs from
// their accept.
struct SocksPoolLimits {
  std::size_t size = 4;  // 0: every connection dials its own
  std::chrono::steady_clock::duration idle = std::chrono::seconds(2);
};

struct ForwarderSettings {
  std::chrono::steady_clock::duration udpIdleTimeout = std::chrono::seconds(60);
  std::uint32_t tcpSendBuffer = 256 * 1024;     // kDefaultTcpSendBuffer
  std::uint32_t tcpReceiveBuffer = 512 * 1024;  // kDefaultTcpReceiveBuffer
  TunAddresses addresses;
  NatLimits nat;
  // UDP flows alive at once; a flow beyond it is answered with "port unreachable".
  std::size_t maxUdpFlows = 4096;
  // How long a SOCKS5 handshake may take before the connection or flow is given up.
  std::chrono::steady_clock::duration socksHandshakeTimeout = std::chrono::seconds(10);
  // Queries for IPv6 addresses sent to port 53 are answered at once without addresses, as the
  // core's resolver is configured to answer them (dns_answer.h says why it is done here).
  bool answerAaaaEmpty = false;
  SocksPoolLimits socksPool;
  // The longest the event loop polls on after running out of work before it sleeps
  // (spin_window.h); 0: it sleeps at once.
  std::chrono::steady_clock::duration idlePoll = std::chrono::microseconds(200);
};

}  // namespace tervane::tun
