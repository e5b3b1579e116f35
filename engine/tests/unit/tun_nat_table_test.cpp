/*
 * Drives a NatTable through the life of a connection and checks which port lookups succeed at each
 * stage. Outbound with a SYN opens an entry and hands out a port, Accepted marks it live, Closed
 * marks it ended, and Inbound turns the port back into the original flow. Each test builds its own
 * table and passes in time points counted from a fixed start, so idle limits of seconds or hours
 * are tested without waiting.
 */
#include <gtest/gtest.h>

#include <set>

#include "desktop/tun/nat_table.h"

namespace tervane::tun {
namespace {

using namespace std::chrono_literals;
using Clock = NatTable::Clock;

// The source port is the only part that varies within a family, so two calls with the same
// arguments give equal flows and can stand for the same connection.
NatFlow FlowFrom(std::uint16_t sourcePort, IpFamily family = IpFamily::V4) {
  if (family == IpFamily::V4) {
    return {{IpAddress::V4(198, 18, 0, 1), sourcePort}, {IpAddress::V4(10, 0, 0, 1), 443}};
  }
  std::array<std::uint8_t, 16> app{0xfd, 0xfe};
  std::array<std::uint8_t, 16> dst{0x20, 0x01, 0x0d, 0xb8};
  app[15] = 1;
  dst[15] = 2;
  return {{IpAddress::V6(app), sourcePort}, {IpAddress::V6(dst), 443}};
}

TEST(TunNatTable, MapsBothWaysAndOnlySynOpens) {
  NatTable nat;
  const auto t0 = Clock::time_point{} + 1h;
  EXPECT_FALSE(nat.Outbound(FlowFrom(1000), false, t0)) << "a stray segment creates nothing";
  const auto port = nat.Outbound(FlowFrom(1000), true, t0);
  ASSERT_TRUE(port);
  EXPECT_EQ(nat.Outbound(FlowFrom(1000), false, t0), port) << "later segments find the entry";
  EXPECT_EQ(nat.Outbound(FlowFrom(1000), true, t0), port) << "a repeated SYN keeps its port";
  const auto other = nat.Outbound(FlowFrom(1001), true, t0);
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *port);
  // Source port 1000 again, but over IPv6, which makes it a separate flow. Its port is not
  // compared with the IPv4 ones, because lookups name the family as well.
  const auto v6 = nat.Outbound(FlowFrom(1000, IpFamily::V6), true, t0);
  ASSERT_TRUE(v6);

  const auto back = nat.Inbound(IpFamily::V4, *port, t0);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, FlowFrom(1000));
  EXPECT_EQ(nat.Inbound(IpFamily::V6, *v6, t0), FlowFrom(1000, IpFamily::V6));
  EXPECT_EQ(nat.Accepted(IpFamily::V4, *other, t0), FlowFrom(1001));
  EXPECT_FALSE(nat.Inbound(IpFamily::V4, 7, t0));
  // The three are IPv4 from 1000, IPv4 from 1001 and IPv6 from 1000. The stray segment, the
  // repeated SYN and the failed lookup of port 7 added nothing.
  EXPECT_EQ(nat.size(), 3u);
}

// Three entries are left pending, live and ended, and then aged together. Only the first two
// states that have an idle limit here, pending and ended, may lose their entry to Sweep.
TEST(TunNatTable, ReclaimsIdleEntriesByState) {
  NatLimits limits;
  limits.pendingIdle = 30s;
  limits.closedIdle = 120s;
  NatTable nat(limits);
  const auto t0 = Clock::time_point{} + 1h;
  const auto pending = *nat.Outbound(FlowFrom(1), true, t0);
  const auto open = *nat.Outbound(FlowFrom(2), true, t0);
  const auto closed = *nat.Outbound(FlowFrom(3), true, t0);
  nat.Accepted(IpFamily::V4, open, t0);
  nat.Accepted(IpFamily::V4, closed, t0);
  nat.Closed(IpFamily::V4, closed, t0);

  nat.Sweep(t0 + 29s);
  EXPECT_EQ(nat.size(), 3u);
  nat.Sweep(t0 + 31s);
  EXPECT_FALSE(nat.Inbound(IpFamily::V4, pending, t0 + 31s));
  // Packets in the return direction keep an ended connection's entry (its final handshake).
  EXPECT_TRUE(nat.Inbound(IpFamily::V4, closed, t0 + 100s));
  // The lookup at 100 s restarted the idle time, so at 219 s the ended entry has been idle for 119
  // s, just under its 120 s limit. Counted from the close it would be 219 s and gone.
  nat.Sweep(t0 + 219s);
  EXPECT_TRUE(nat.Inbound(IpFamily::V4, closed, t0 + 219s));
  // The lookup at 219 s refreshed the entry once more, so it has now been idle for 181 s and is
  // over the limit.
  nat.Sweep(t0 + 400s);
  EXPECT_FALSE(nat.Inbound(IpFamily::V4, closed, t0 + 400s));
  nat.Sweep(t0 + 100h);
  EXPECT_TRUE(nat.Inbound(IpFamily::V4, open, t0 + 100h)) << "a live relay keeps its entry";
}

TEST(TunNatTable, NewSynOnEndedConnectionGetsFreshPort) {
  NatTable nat;
  const auto t0 = Clock::time_point{} + 1h;
  const auto first = *nat.Outbound(FlowFrom(5), true, t0);
  nat.Accepted(IpFamily::V4, first, t0);
  nat.Closed(IpFamily::V4, first, t0);
  const auto second = nat.Outbound(FlowFrom(5), true, t0 + 1s);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, first);
  EXPECT_FALSE(nat.Inbound(IpFamily::V4, first, t0 + 1s));
  // The new entry replaces the ended one instead of joining it, so the flow has one entry and the
  // old port leads nowhere.
  EXPECT_EQ(nat.size(), 1u);
}

// A full table makes room only by giving up an ended entry. While all three are live, a new SYN
// gets no port and the caller has to cope with the empty result.
TEST(TunNatTable, CapacityEvictsEndedBeforeRefusing) {
  NatLimits limits;
  limits.capacity = 3;
  NatTable nat(limits);
  const auto t0 = Clock::time_point{} + 1h;
  std::uint16_t ports[3];
  for (std::uint16_t i = 0; i < 3; ++i) {
    ports[i] = *nat.Outbound(FlowFrom(100 + i), true, t0 + std::chrono::seconds(i));
    nat.Accepted(IpFamily::V4, ports[i], t0);
  }
  EXPECT_FALSE(nat.Outbound(FlowFrom(200), true, t0 + 5s)) << "full of live relays: refused";
  nat.Closed(IpFamily::V4, ports[1], t0 + 6s);
  // No Sweep runs after the close, so Outbound itself has to reclaim the ended entry, here one
  // second after it ended.
  const auto taken = nat.Outbound(FlowFrom(200), true, t0 + 7s);
  ASSERT_TRUE(taken);
  EXPECT_FALSE(nat.Inbound(IpFamily::V4, ports[1], t0 + 7s)) << "the ended entry was reclaimed";
  EXPECT_TRUE(nat.Inbound(IpFamily::V4, ports[0], t0 + 7s));
  EXPECT_EQ(nat.size(), 3u);
}

TEST(TunNatTable, PortsWrapAroundWithoutReusingALiveOne) {
  NatLimits limits;
  limits.firstPort = 2000;
  limits.lastPort = 2003;
  NatTable nat(limits);
  const auto t0 = Clock::time_point{} + 1h;
  const auto keeper = *nat.Outbound(FlowFrom(1), true, t0);
  nat.Accepted(IpFamily::V4, keeper, t0);
  std::set<std::uint16_t> seen;
  // The range 2000 to 2003 is inclusive and the keeper holds one of its four ports. Each of the 20
  // flows ends before the next opens, so from the fourth on a port has to be taken back from an
  // ended entry, and the live keeper must be passed over.
  for (std::uint16_t i = 0; i < 20; ++i) {
    const auto port = nat.Outbound(FlowFrom(static_cast<std::uint16_t>(100 + i)), true, t0);
    ASSERT_TRUE(port) << i;
    EXPECT_NE(*port, keeper) << i;
    EXPECT_GE(*port, 2000);
    EXPECT_LE(*port, 2003);
    seen.insert(*port);
    nat.Accepted(IpFamily::V4, *port, t0);
    nat.Closed(IpFamily::V4, *port, t0);
  }
  EXPECT_EQ(seen.size(), 3u) << "every free port of the range is used in turn";
  EXPECT_EQ(nat.Inbound(IpFamily::V4, keeper, t0), FlowFrom(1));
}

}  // namespace
}  // namespace tervane::tun
