/*
 * Two maps hold one set of entries: bySlot_ owns each entry under its family and port, and byFlow_
 * leads from a flow to that port, so whatever adds or removes an entry changes both. Outbound
 * creates pending entries, Accepted marks them open and Closed marks them ended, which decides
 * what a sweep or an eviction may take. Public methods lock mu_ once and the helpers ending in
 * Locked expect it held; the mutex is not recursive, so a helper must not call a public method.
 * The caller supplies the time.
 */
#include "desktop/tun/nat_table.h"

#include <algorithm>

namespace tervane::tun {

namespace {

std::size_t FamilyIndex(IpFamily family) {
  return family == IpFamily::V4 ? 0 : 1;
}

std::size_t Mix(std::size_t seed, std::uint64_t value) {
  // splitmix64-style mixing; enough spread for addresses that differ in a few bits.
  value += 0x9e3779b97f4a7c15ull + seed;
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ull;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebull;
  return static_cast<std::size_t>(value ^ (value >> 31));
}

// The address is packed into two 64-bit words and the port is folded into the top of the second.
// Each Mix result seeds the next, so swapping source and destination gives different input.
std::size_t HashEndpoint(std::size_t seed, const Endpoint& endpoint) {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  for (int i = 0; i < 8; ++i) lo = (lo << 8) | endpoint.address.bytes[static_cast<std::size_t>(i)];
  for (int i = 8; i < 16; ++i) hi = (hi << 8) | endpoint.address.bytes[static_cast<std::size_t>(i)];
  seed = Mix(seed, lo);
  seed = Mix(seed, hi ^ (std::uint64_t{endpoint.port} << 48));
  return seed;
}

}  // namespace

std::size_t NatFlowHash::operator()(const NatFlow& flow) const {
  return HashEndpoint(
      HashEndpoint(static_cast<std::size_t>(flow.source.address.family), flow.source),
      flow.destination);
}

NatTable::NatTable(NatLimits limits) : limits_(limits) {
  // A table larger than its port range could not hand out a port to every entry.
  const std::size_t ports = std::size_t{limits_.lastPort} - limits_.firstPort + 1;
  // The range is inclusive: the defaults give 65535 - 1024 + 1 = 64512 ports, so 16384 stands,
  // while a range of 2000 to 2009 caps the table at 10. lastPort must not be below firstPort, as
  // the subtraction is unsigned.
  limits_.capacity = std::min(limits_.capacity, ports);
  nextPort_[0] = nextPort_[1] = limits_.firstPort;
  bySlot_.reserve(std::min<std::size_t>(limits_.capacity, 1024));
  byFlow_.reserve(std::min<std::size_t>(limits_.capacity, 1024));
}

std::optional<std::uint16_t> NatTable::Outbound(const NatFlow& flow, bool opening,
                                                Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (auto found = byFlow_.find(flow); found != byFlow_.end()) {
    const std::uint16_t port = found->second;
    Entry& entry = bySlot_.at(Slot(flow.source.address.family, port));
    // A repeated SYN on a pending or open entry is a retransmission and keeps its port; only an
    // ended entry is replaced.
    if (!(opening && entry.state == State::kClosed)) {
      entry.lastSeen = now;
      return port;
    }
    // The app opens a new connection on the tuple of one that has ended: start afresh, so late
    // segments of the old one cannot reach the new one.
    RemoveLocked(Slot(flow.source.address.family, port));
  }
  if (!opening) return std::nullopt;
  return CreateLocked(flow, now);
}

std::optional<NatFlow> NatTable::Inbound(IpFamily family, std::uint16_t port,
                                         Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto found = bySlot_.find(Slot(family, port));
  if (found == bySlot_.end()) return std::nullopt;
  found->second.lastSeen = now;
  return found->second.flow;
}

// Once open, an entry neither expires nor can be evicted until Closed is called for it. The flow
// is returned by value, so it stays usable after the lock is released.
std::optional<NatFlow> NatTable::Accepted(IpFamily family, std::uint16_t port,
                                          Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto found = bySlot_.find(Slot(family, port));
  if (found == bySlot_.end()) return std::nullopt;
  found->second.state = State::kOpen;
  found->second.lastSeen = now;
  return found->second.flow;
}

// The entry stays mapped, so the last segments still translate; resetting lastSeen starts the full
// closedIdle wait now. An unknown port is ignored.
void NatTable::Closed(IpFamily family, std::uint16_t port, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto found = bySlot_.find(Slot(family, port));
  if (found == bySlot_.end()) return;
  found->second.state = State::kClosed;
  found->second.lastSeen = now;
}

void NatTable::Sweep(Clock::time_point now) {
  std::lock_guard lock(mu_);
  SweepLocked(now);
}

void NatTable::SweepLocked(Clock::time_point now) {
  for (auto it = bySlot_.begin(); it != bySlot_.end();) {
    if (ExpiredLocked(it->second, now)) {
      // The key lives inside the entry, so byFlow_ must be erased before the entry goes.
      byFlow_.erase(it->second.flow);
      it = bySlot_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t NatTable::size() const {
  std::lock_guard lock(mu_);
  return bySlot_.size();
}

bool NatTable::ExpiredLocked(const Entry& entry, Clock::time_point now) const {
  switch (entry.state) {
    case State::kPending:
      return now - entry.lastSeen >= limits_.pendingIdle;
    case State::kClosed:
      return now - entry.lastSeen >= limits_.closedIdle;
    case State::kOpen:
      return false;
  }
  return false;
}

std::optional<std::uint16_t> NatTable::CreateLocked(const NatFlow& flow, Clock::time_point now) {
  // Sweeping costs a pass over the table, so it happens here only when full; eviction follows only
  // if nothing had expired.
  if (bySlot_.size() >= limits_.capacity) {
    SweepLocked(now);
    if (bySlot_.size() >= limits_.capacity && !EvictOneLocked()) return std::nullopt;
  }
  const IpFamily family = flow.source.address.family;
  std::uint16_t& next = nextPort_[FamilyIndex(family)];
  // Fewer entries than ports, so a free port turns up within capacity + 1 steps.
  while (bySlot_.contains(Slot(family, next))) {
    next = next == limits_.lastPort ? limits_.firstPort : static_cast<std::uint16_t>(next + 1);
  }
  const std::uint16_t port = next;
  // The cursor moves past the port just given, so a quickly freed port is not the next one out.
  // Comparing before adding keeps 65535 from wrapping to 0.
  next = next == limits_.lastPort ? limits_.firstPort : static_cast<std::uint16_t>(next + 1);
  bySlot_.emplace(Slot(family, port), Entry{flow, State::kPending, now});
  byFlow_.emplace(flow, port);
  return port;
}

bool NatTable::EvictOneLocked() {
  auto victim = bySlot_.end();
  for (auto it = bySlot_.begin(); it != bySlot_.end(); ++it) {
    if (it->second.state == State::kOpen) continue;
    // The strict comparison keeps the first entry met when times are equal.
    if (victim == bySlot_.end() || it->second.lastSeen < victim->second.lastSeen) victim = it;
  }
  if (victim == bySlot_.end()) return false;
  byFlow_.erase(victim->second.flow);
  bySlot_.erase(victim);
  return true;
}

void NatTable::RemoveLocked(std::uint32_t slot) {
  auto found = bySlot_.find(slot);
  if (found == bySlot_.end()) return;
  byFlow_.erase(found->second.flow);
  bySlot_.erase(found);
}

}  // namespace tervane::tun
