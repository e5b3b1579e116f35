// The TUN forwarder ("system stack"). TCP connections from the TUN are address-rewritten so that
// the operating system's own TCP stack accepts them on listeners bound to the adapter's
// addresses; the NAT table recovers each original destination, and each accepted connection is
// joined to a SOCKS5 CONNECT to "socks-in". UDP flows become SOCKS5 UDP associations. Packets that
// cannot be carried are answered (TCP reset, ICMP port unreachable) or dropped.
//
// Threads: one runs the listeners, the relays and the UDP flows, and, where the device can be
// waited for in its event loop (Linux), also reads the device and rewrites TCP packets in place;
// elsewhere a second thread reads the device. The I/O thread polls on briefly before it sleeps
// (spin_window.h). Stop ends and joins them and closes every socket the forwarder opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/failure.h"
#include "common/traffic_counters.h"
#include "desktop/tun/device.h"
#include "desktop/tun/settings.h"

namespace tervane::tun {

struct ForwarderStats {
  std::size_t natEntries = 0;
  std::size_t tcpConnections = 0;
  std::size_t udpFlows = 0;
  std::size_t socksPoolReady = 0;  // greeted connections to "socks-in" waiting for a request
  std::uint16_t listenPort4 = 0;   // 0 until the IPv4 listener is bound
  std::uint16_t listenPort6 = 0;
};

class Forwarder {
 public:
  // `counters` must outlive the forwarder; the forwarder adds the payload bytes it writes into
  // (up) and reads from (down) "socks-in" at 127.0.0.1:`socksPort`.
  Forwarder(std::shared_ptr<PacketDevice> device, std::uint16_t socksPort,
            TrafficCounters& counters, ForwarderSettings settings = {});
  ~Forwarder();  // stops
  Forwarder(const Forwarder&) = delete;
  Forwarder& operator=(const Forwarder&) = delete;

  // Starts the threads. The listeners bind in the background, retrying until the adapter has its
  // addresses, so the forwarder may start before they are assigned. A forwarder starts once.
  Fault Start();
  // Resets every TCP connection it carries and answers every UDP flow with "port unreachable",
  // then refuses new ones the same way at once, so that apps reconnect without waiting for a
  // time-out. The device is still read: the resets the system sends for the closed sockets travel
  // back through it, and have been passed on when this returns (where the device is read in the
  // event loop). Call it before the routes into the device are taken away. Idempotent.
  void ResetAndRefuse();
  // Carries new connections and flows again after ResetAndRefuse (for a stop that could not take
  // the routes back); what was reset stays ended. Idempotent.
  void Resume();
  // Interrupts the device (it stays open), closes every connection, flow and listener, and joins
  // the threads. Idempotent.
  void Stop();

  ForwarderStats Stats() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tervane::tun
