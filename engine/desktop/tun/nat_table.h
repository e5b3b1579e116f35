// The TCP NAT of the forwarder. A connection from an app, source S:s to destination D:d, is given
// a port N; its packets are rewritten to come from the NAT peer address at port N and go to the
// local listener, and the listener's answers to that port are rewritten back to D:d → S:s. The
// table maps both ways, is safe to use from several threads and is bounded:
//
// - at most `capacity` entries (kDefaultCapacity = 16,384) in all;
// - an entry is created only by an opening SYN, so stray segments cannot fill it;
// - an entry whose connection was never accepted is reclaimed after `pendingIdle` without
//   packets, an entry whose relay has ended after `closedIdle` without packets (long enough for
//   the listener's side to leave TIME_WAIT before the port is used again); an entry whose relay is
//   alive is kept;
// - when full, a new connection takes the least recently used ended or never-accepted entry; if
//   every entry belongs to a live relay the new connection is refused (and reset).
//
// Packets in either direction refresh an entry. NAT ports are handed out in turn from a range so a
// port is reused as late as possible, and a port still in use is always skipped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "desktop/tun/packet.h"

namespace tervane::tun {

struct NatLimits {
  static constexpr std::size_t kDefaultCapacity = 16384;
  std::size_t capacity = kDefaultCapacity;
  std::uint16_t firstPort = 1024;
  std::uint16_t lastPort = 65535;
  std::chrono::steady_clock::duration pendingIdle = std::chrono::seconds(30);
  std::chrono::steady_clock::duration closedIdle = std::chrono::seconds(120);
};

// The original endpoints of a translated connection, as the app sees them.
struct NatFlow {
  Endpoint source;       // the app's end
  Endpoint destination;  // where the app connected to
  bool operator==(const NatFlow&) const = default;
};

struct NatFlowHash {
  std::size_t operator()(const NatFlow& flow) const;
};

class NatTable {
 public:
  using Clock = std::chrono::steady_clock;

  explicit NatTable(NatLimits limits = {});

  // The NAT port for a packet from the app. `opening` (a SYN without ACK) creates an entry when
  // none exists, or replaces one whose relay has ended. Empty when there is none or the table is
  // full of live connections.
  std::optional<std::uint16_t> Outbound(const NatFlow& flow, bool opening, Clock::time_point now);

  // The connection that a packet from the listener to NAT port `port` belongs to.
  std::optional<NatFlow> Inbound(IpFamily family, std::uint16_t port, Clock::time_point now);

  // The listener accepted the connection from NAT port `port`: its relay is now alive.
  std::optional<NatFlow> Accepted(IpFamily family, std::uint16_t port, Clock::time_point now);

  // The relay of that connection has ended.
  void Closed(IpFamily family, std::uint16_t port, Clock::time_point now);

  // Removes the entries that have been idle past their time.
  void Sweep(Clock::time_point now);

  std::size_t size() const;

 private:
  enum class State : std::uint8_t { kPending, kOpen, kClosed };
  struct Entry {
    NatFlow flow;
    State state = State::kPending;
    Clock::time_point lastSeen;
  };
  static std::uint32_t Slot(IpFamily family, std::uint16_t port) {
    return (static_cast<std::uint32_t>(family) << 16) | port;
  }

  std::optional<std::uint16_t> CreateLocked(const NatFlow& flow, Clock::time_point now);
  void RemoveLocked(std::uint32_t slot);
  void SweepLocked(Clock::time_point now);
  bool ExpiredLocked(const Entry& entry, Clock::time_point now) const;
  bool EvictOneLocked();

  NatLimits limits_;
  mutable std::mutex mu_;
  std::unordered_map<std::uint32_t, Entry> bySlot_;
  std::unordered_map<NatFlow, std::uint16_t, NatFlowHash> byFlow_;
  std::uint16_t nextPort_[2];
};

}  // namespace tervane::tun
