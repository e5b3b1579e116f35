// What the forwarder's TCP relays and UDP flows share. Everything here is used on the forwarder's
// one I/O thread, except the device and the counters, which are thread-safe.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <vector>

#include "common/traffic_counters.h"
#include "desktop/tun/device.h"
#include "desktop/tun/nat_table.h"
#include "desktop/tun/settings.h"
#include "desktop/tun/socks5_client.h"
#include "desktop/tun/socks_pool.h"

namespace tervane::tun {

struct RelayContext {
  boost::asio::io_context& io;
  PacketDevice& device;
  TrafficCounters& counters;
  NatTable& nat;
  Socks5Client socks;
  SocksPool& pool;  // greeted connections to "socks-in" for new TCP connections
  const ForwarderSettings& settings;
  // Bytes are read into this one buffer and written on at once; only what the receiver cannot
  // take right away is copied into a buffer of the connection's own. So an idle connection holds
  // no buffer, which keeps a thousand open connections within a few megabytes. It takes as much
  // as an accepted socket's send buffer, so a bulk transfer moves in few large steps.
  std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(256 * 1024 + 64);
};

}  // namespace tervane::tun
