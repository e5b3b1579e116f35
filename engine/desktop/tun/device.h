// The TUN device: whole IP packets in and out of a virtual network adapter. Linux opens
// /dev/net/tun, Windows drives the Wintun driver; both sit behind the same interface, and the
// forwarder takes any PacketDevice so that tests can give it one end of a socketpair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "desktop/tun/adapter.h"
#include "desktop/tun/offload.h"

namespace tervane::tun {

inline constexpr std::string_view kAdapterName = kAdapter.name;
inline constexpr int kAdapterMtu = kAdapter.mtu;

// Room for any packet a device hands over, offloaded TCP segments included (an IPv6 packet's
// payload alone may reach 65,535 bytes).
inline constexpr std::size_t kLargestPacket = 65535 + 40;

// Packets in and out. Receive runs on one thread; Send may run on any number of threads at once.
// A device with offloads reports them with each packet it receives and takes them back with each
// packet sent; a device without them reports none and is never given any.
class PacketDevice {
 public:
  virtual ~PacketDevice() = default;
  // Waits for the next packet and copies it into `buffer` (kLargestPacket bytes hold any packet),
  // with its offloads into `offload`. Yields 0 once the device has been interrupted, closed or
  // its far end has gone away.
  virtual Result<std::size_t> Receive(std::span<std::uint8_t> buffer, PacketOffload& offload) = 0;
  // Ends the wait of Receive, now and for every later call. Safe from any thread.
  virtual void Interrupt() = 0;
  // For a reader that waits in its own event loop (Linux): a descriptor that is readable while
  // packets wait, to be used with TryReceive; -1 when the device has none (Receive only).
  virtual int ReadableDescriptor() const { return -1; }
  // Takes the next waiting packet as Receive does, without waiting: nothing when no packet
  // waits, 0 once the device has been interrupted, closed or has failed.
  virtual std::optional<std::size_t> TryReceive(std::span<std::uint8_t> buffer,
                                                PacketOffload& offload) {
    (void)buffer;
    (void)offload;
    return std::size_t{0};
  }
  // Writes one packet. A packet the device cannot take now is dropped with a failure, as a
  // network would drop it.
  virtual Fault Send(std::span<const std::uint8_t> packet, const PacketOffload& offload) = 0;
};

class TunDevice : public PacketDevice {
 public:
  virtual std::string Name() const = 0;
  // Interrupts, waits for a Receive or Send in progress, and releases the adapter, which then
  // disappears from the system. Idempotent; the destructor closes too.
  virtual void Close() = 0;
};

// Creates the adapter `name` with `mtu` and brings it up (without addresses), with offloads where
// the system has them (Linux). A failure carries the operating system's or driver's own text.
Result<std::shared_ptr<TunDevice>> OpenTun(std::string_view name, int mtu);

#if !defined(_WIN32)
// A device over a descriptor that keeps packet boundaries: a TUN descriptor or one end of a
// SOCK_SEQPACKET or SOCK_DGRAM socketpair. Takes ownership of `fd`. With `offloadHeaders` every
// packet read or written carries the offload header first, as on a TUN with offloads.
std::shared_ptr<TunDevice> PacketDeviceFromDescriptor(int fd, std::string name = {},
                                                      bool offloadHeaders = false);
#endif

}  // namespace tervane::tun
