// Waiting for a device's packets inside the forwarder's event loop, where the system allows it
// (Linux: the TUN descriptor joins the loop). The thread that relays the connections then also
// translates the packets, so a small packet crosses no thread on its way through the forwarder.
// Where there is no such wait (Windows), the forwarder waits in Receive on a thread of its own.
#pragma once

// clang-format off
#include <utility>  // first: Boost 1.74's awaitable uses std::exchange without it
// clang-format on

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>
#include <memory>

#include "desktop/tun/device.h"

namespace tervane::tun {

class DeviceWait {
 public:
  virtual ~DeviceWait() = default;
  // Completes when a packet may be waiting (TryReceive tells), with an error once closed.
  virtual boost::asio::awaitable<boost::system::error_code> Readable() = 0;
  // Ends a wait in progress and all later ones; the device itself stays open. Event loop's thread.
  virtual void Close() = 0;
};

// Nothing where the device or the system offers no such wait.
std::unique_ptr<DeviceWait> WaitInEventLoop(boost::asio::io_context& io, PacketDevice& device);

}  // namespace tervane::tun
