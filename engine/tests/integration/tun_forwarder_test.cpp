// The forwarder over a socketpair "device" against Debian's v2ray as "socks-in": the test writes
// the packets an app would send into the TUN and reads what the forwarder writes back. v2ray's
// direct outbound redirects every destination to a UDP echo server on loopback.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "desktop/tun/checksum.h"
#include "desktop/tun/forwarder.h"
#include "desktop/tun/packet.h"
#include "integration/support/tun_v2ray.h"
#include "prerequisite.h"

namespace tervane::tun {
namespace {

using namespace std::chrono_literals;
using namespace tervane::tun::testing;
using Bytes = std::vector<std::uint8_t>;

const Endpoint kApp4{IpAddress::V4(198, 18, 0, 1), 40000};
const Endpoint kRemote4{IpAddress::V4(192, 0, 2, 7), 7};
const Endpoint kApp6{
    IpAddress::V6({0xfd, 0xfe, 0x74, 0x65, 0x72, 0x76, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 40000};
const Endpoint kRemote6{IpAddress::V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}),
                        7};

// Echoes every UDP datagram on 127.0.0.1 back to its sender.
class UdpEcho {
 public:
  UdpEcho() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      std::uint8_t buffer[65536];
      while (!stop_) {
        pollfd in{fd_, POLLIN, 0};
        if (::poll(&in, 1, 50) <= 0) continue;
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const auto n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                                  &fromLength);
        if (n > 0) {
          ::sendto(fd_, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from),
                   fromLength);
        }
      }
    });
  }
  ~UdpEcho() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class TunForwarderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TERVANE_REQUIRE(HaveProgram("/usr/bin/v2ray") ? "" : "Debian's v2ray is not installed");
    socksPort_ = FreeLoopbackPort();
    v2ray_ = ChildProcess({"/usr/bin/v2ray", "-config", "stdin:"},
                          V2rayConfig(socksPort_, "127.0.0.1:" + std::to_string(echo_.port())));
    ASSERT_TRUE(WaitForTcpPort(socksPort_, 10s)) << "v2ray did not start";
    baseline_ = ProcessResources();
  }

  void TearDown() override {
    if (forwarder_) forwarder_->Stop();
    forwarder_.reset();
    device_.reset();
    if (appSide_ >= 0) ::close(appSide_);
  }

  // With `offloadHeaders` the "device" speaks as a TUN with offloads: a header before each packet.
  void StartForwarder(std::uint16_t socksPort, ForwarderSettings settings = {},
                      bool offloadHeaders = false) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    appSide_ = pair[0];
    offloadHeaders_ = offloadHeaders;
    device_ = PacketDeviceFromDescriptor(pair[1], "pair", offloadHeaders);
    forwarder_ = std::make_unique<Forwarder>(device_, socksPort, counters_, settings);
    ASSERT_FALSE(forwarder_->Start());
  }

  void Write(const Bytes& packet, const PacketOffload& offload = {}) {
    Bytes framed;
    if (offloadHeaders_) {
      framed.resize(kOffloadHeaderSize);
      EncodeOffloadHeader(
          offload, std::span<std::uint8_t, kOffloadHeaderSize>(framed.data(), kOffloadHeaderSize));
    }
    framed.insert(framed.end(), packet.begin(), packet.end());
    ASSERT_EQ(::send(appSide_, framed.data(), framed.size(), 0),
              static_cast<ssize_t>(framed.size()));
  }

  // The next packet the forwarder writes, parsed; empty after `limit` without one.
  std::optional<std::pair<Bytes, PacketInfo>> Read(std::chrono::milliseconds limit = 5s) {
    pollfd in{appSide_, POLLIN, 0};
    if (::poll(&in, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    Bytes packet(kLargestPacket + kOffloadHeaderSize);
    const auto n = ::recv(appSide_, packet.data(), packet.size(), 0);
    if (n <= 0) return std::nullopt;
    packet.resize(static_cast<std::size_t>(n));
    lastOffload_ = {};
    if (offloadHeaders_) {
      if (packet.size() < kOffloadHeaderSize) return std::nullopt;
      const auto offload = DecodeOffloadHeader(
          std::span<const std::uint8_t, kOffloadHeaderSize>(packet.data(), kOffloadHeaderSize));
      if (!offload) return std::nullopt;
      lastOffload_ = *offload;
      packet.erase(packet.begin(), packet.begin() + kOffloadHeaderSize);
    }
    const auto parsed = ParsePacket(packet);
    if (!parsed.ok()) {
      // ICMP is not a transport the parser accepts; hand it back with an empty info.
      return std::make_pair(packet, PacketInfo{});
    }
    return std::make_pair(packet, parsed.info);
  }

  static Bytes Udp(const Endpoint& from, const Endpoint& to, const std::string& text) {
    Bytes packet;
    BuildUdpPacket(from, to, Bytes(text.begin(), text.end()), packet);
    return packet;
  }

  static Bytes Tcp(const Endpoint& from, const Endpoint& to, std::uint8_t flags) {
    return BuildTcpSegment(from, to, flags, 1000, (flags & tcp_flag::kAck) ? 1 : 0);
  }

  // A TCP segment of `size` payload bytes as a stack with checksum offload hands it over: the
  // checksum field holds only the pseudo-header sum.
  static Bytes LargeSegment(const Endpoint& from, const Endpoint& to, std::size_t size) {
    Bytes packet = Tcp(from, to, tcp_flag::kAck);
    packet.resize(packet.size() + size, 0x61);
    StoreBe16(packet.data() + 2, static_cast<std::uint16_t>(packet.size()));
    StoreBe16(packet.data() + 10, 0);
    StoreBe16(packet.data() + 10, ChecksumFinish(ChecksumAdd({packet.data(), 20})));
    std::uint32_t pseudo = ChecksumAdd({packet.data() + 12, 8});
    pseudo += static_cast<std::uint32_t>(Transport::Tcp) + packet.size() - 20;
    StoreBe16(packet.data() + 36, static_cast<std::uint16_t>(~ChecksumFinish(pseudo)));
    return packet;
  }

  // What the device does with a checksum left to it: sums the segment from `start` on.
  static void FinishChecksum(Bytes& packet, const PacketOffload& offload) {
    const std::size_t at = offload.checksumStart + offload.checksumOffset;
    StoreBe16(packet.data() + at,
              ChecksumFinish(ChecksumAdd(
                  {packet.data() + offload.checksumStart, packet.size() - offload.checksumStart})));
  }

  UdpEcho echo_;
  bool offloadHeaders_ = false;
  PacketOffload lastOffload_;
  std::uint16_t socksPort_ = 0;
  ChildProcess v2ray_;
  TrafficCounters counters_;
  std::shared_ptr<TunDevice> device_;
  std::unique_ptr<Forwarder> forwarder_;
  int appSide_ = -1;
  ProcessResources baseline_;
};

TEST_F(TunForwarderTest, UdpEchoBothFamiliesWithCountersAndJunkDropped) {
  StartForwarder(socksPort_);
  // Junk and fragments first: dropped without harm.
  Write(Bytes{0x45, 0, 0});
  Bytes fragment = Udp(kApp4, kRemote4, "frag");
  fragment[6] = 0x20;
  Write(fragment);
  std::uint64_t moved = 0;
  for (const auto& [app, remote] : {std::pair{kApp4, kRemote4}, std::pair{kApp6, kRemote6}}) {
    for (const std::string& text : {std::string("hello"), std::string(1400, 'x')}) {
      Write(Udp(app, remote, text));
      const auto reply = Read();
      ASSERT_TRUE(reply) << "no echo for " << remote.address.ToString();
      const auto& [bytes, info] = *reply;
      EXPECT_EQ(info.transport, Transport::Udp);
      EXPECT_EQ(info.source, remote);
      EXPECT_EQ(info.destination, app);
      EXPECT_TRUE(TransportChecksumValid(bytes, info));
      EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(info.payloadOffset),
                            bytes.begin() + static_cast<std::ptrdiff_t>(info.length)),
                text);
      moved += text.size();
    }
  }
  EXPECT_EQ(counters_.up.load(), moved);
  EXPECT_EQ(counters_.down.load(), moved);
  EXPECT_EQ(forwarder_->Stats().udpFlows, 2u);
}

TEST_F(TunForwarderTest, IdleUdpFlowIsClosed) {
  ForwarderSettings settings;
  settings.udpIdleTimeout = 1s;
  StartForwarder(socksPort_, settings);
  Write(Udp(kApp4, kRemote4, "one"));
  ASSERT_TRUE(Read());
  EXPECT_EQ(forwarder_->Stats().udpFlows, 1u);
  EXPECT_TRUE(Eventually([&] { return forwarder_->Stats().udpFlows == 0; }, 5s));
  // A new datagram opens a new flow.
  Write(Udp(kApp4, kRemote4, "two"));
  ASSERT_TRUE(Read());
}

TEST_F(TunForwarderTest, UdpWithoutSocksServerGetsPortUnreachable) {
  StartForwarder(FreeLoopbackPort());
  const Bytes query = Udp(kApp4, kRemote4, "anyone?");
  Write(query);
  const auto reply = Read();
  ASSERT_TRUE(reply);
  const Bytes& icmp = reply->first;
  ASSERT_GE(icmp.size(), 28u + query.size());
  EXPECT_EQ(icmp[9], 1) << "ICMP";
  EXPECT_EQ(icmp[20], 3);
  EXPECT_EQ(icmp[21], 3);
  EXPECT_TRUE(std::equal(query.begin(), query.end(), icmp.begin() + 28));
  EXPECT_TRUE(Eventually([&] { return forwarder_->Stats().udpFlows == 0; }, 2s));
}

TEST_F(TunForwarderTest, TcpSegmentsAreTranslatedBothWaysAndStraysReset) {
  StartForwarder(socksPort_);
  ASSERT_TRUE(Eventually([&] { return forwarder_->Stats().listenPort4 != 0; }, 5s));
  const auto listenPort = forwarder_->Stats().listenPort4;
  const IpAddress peer = IpAddress::V4(198, 18, 0, 254);

  Write(Tcp(kApp4, {IpAddress::V4(203, 0, 113, 5), 443}, tcp_flag::kSyn));
  auto out = Read();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->second.source.address, peer);
  EXPECT_EQ(out->second.destination, (Endpoint{kApp4.address, listenPort}));
  EXPECT_TRUE(TransportChecksumValid(out->first, out->second));
  const std::uint16_t natPort = out->second.source.port;

  // The listener's answer to the NAT port goes back to the app as from its destination.
  Write(Tcp({kApp4.address, listenPort}, {peer, natPort}, tcp_flag::kSyn | tcp_flag::kAck));
  out = Read();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->second.source, (Endpoint{IpAddress::V4(203, 0, 113, 5), 443}));
  EXPECT_EQ(out->second.destination, kApp4);
  EXPECT_EQ(out->second.tcpFlags, tcp_flag::kSyn | tcp_flag::kAck);
  EXPECT_TRUE(TransportChecksumValid(out->first, out->second));

  // A segment of no known connection is answered with a reset from its destination.
  const Endpoint stray{IpAddress::V4(203, 0, 113, 6), 80};
  Write(Tcp(kApp4, stray, tcp_flag::kAck));
  out = Read();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->second.source, stray);
  EXPECT_EQ(out->second.tcpFlags & tcp_flag::kRst, tcp_flag::kRst);
  // Replies to an unknown NAT port are dropped.
  Write(Tcp({kApp4.address, listenPort}, {peer, 7}, tcp_flag::kAck));
  EXPECT_FALSE(Read(300ms));
  EXPECT_EQ(forwarder_->Stats().natEntries, 1u);
}

// On a TUN with offloads, a large segment whose checksum is left to the device is translated and
// handed back whole, with the same offload; offloads never asked for are dropped.
TEST_F(TunForwarderTest, OffloadedSegmentsGoBackWholeWithTheirOffload) {
  StartForwarder(socksPort_, {}, true);
  ASSERT_TRUE(Eventually([&] { return forwarder_->Stats().listenPort4 != 0; }, 5s));
  const auto listenPort = forwarder_->Stats().listenPort4;
  const IpAddress peer = IpAddress::V4(198, 18, 0, 254);
  const Endpoint remote{IpAddress::V4(203, 0, 113, 5), 443};

  Write(Tcp(kApp4, remote, tcp_flag::kSyn));
  auto out = Read();
  ASSERT_TRUE(out);
  EXPECT_EQ(lastOffload_, PacketOffload{});
  const std::uint16_t natPort = out->second.source.port;

  const PacketOffload segments{
      PacketOffload::Segmentation::kTcp4, false, true, false, 40, 1448, 20, 16};
  for (const bool outbound : {true, false}) {
    const Endpoint from = outbound ? kApp4 : Endpoint{kApp4.address, listenPort};
    const Endpoint to = outbound ? remote : Endpoint{peer, natPort};
    Write(LargeSegment(from, to, 30000), segments);
    out = Read();
    ASSERT_TRUE(out) << outbound;
    EXPECT_EQ(lastOffload_, segments) << outbound;
    EXPECT_EQ(out->second.payloadLength(), 30000u) << outbound;
    const Endpoint wantSource = outbound ? Endpoint{peer, natPort} : remote;
    const Endpoint wantDestination = outbound ? Endpoint{kApp4.address, listenPort} : kApp4;
    EXPECT_EQ(out->second.source, wantSource) << outbound;
    EXPECT_EQ(out->second.destination, wantDestination) << outbound;
    FinishChecksum(out->first, lastOffload_);
    EXPECT_TRUE(TransportChecksumValid(out->first, out->second)) << outbound;
  }

  // A UDP datagram whose checksum was left to the device is carried all the same.
  Bytes datagram = Udp(kApp4, kRemote4, "left to the device");
  StoreBe16(datagram.data() + 26, 0x1234);
  Write(datagram, {PacketOffload::Segmentation::kNone, false, true, false, 0, 0, 20, 6});
  out = Read();
  ASSERT_TRUE(out);
  EXPECT_EQ(Bytes(out->first.begin() + static_cast<std::ptrdiff_t>(out->second.payloadOffset),
                  out->first.end()),
            Bytes(datagram.begin() + 28, datagram.end()));

  // A segment claiming another family's segmentation is dropped, not translated.
  Write(LargeSegment(kApp4, remote, 3000),
        {PacketOffload::Segmentation::kTcp6, false, true, false, 40, 1448, 20, 16});
  EXPECT_FALSE(Read(300ms));
}

// Large segments are written back by another thread than small ones; a connection's segments
// still come back in the order they went in. Each round is read back before the next is written:
// a device that is full drops what it cannot take, as a TUN does, so a round stays well below what
// the socketpair holds (about 200 KiB) and every packet has to arrive.
TEST_F(TunForwarderTest, TranslatedSegmentsKeepTheirOrder) {
  StartForwarder(socksPort_, {}, true);
  ASSERT_TRUE(Eventually([&] { return forwarder_->Stats().listenPort4 != 0; }, 5s));
  const Endpoint remote{IpAddress::V4(203, 0, 113, 5), 443};
  Write(Tcp(kApp4, remote, tcp_flag::kSyn));
  ASSERT_TRUE(Read());

  const PacketOffload segments{
      PacketOffload::Segmentation::kTcp4, false, true, false, 40, 1448, 20, 16};
  constexpr std::uint32_t kRounds = 20;
  constexpr std::uint32_t kPerRound = 12;  // four of 20,000 bytes
  std::uint32_t sequence = 0;
  for (std::uint32_t round = 0; round < kRounds; ++round) {
    const std::uint32_t first = sequence;
    for (std::uint32_t i = 0; i < kPerRound; ++i, ++sequence) {
      // Every third one large; the sequence number tells them apart (IPv4 header of 20 bytes).
      const bool large = i % 3 == 0;
      Bytes packet =
          large ? LargeSegment(kApp4, remote, 20000) : Tcp(kApp4, remote, tcp_flag::kAck);
      StoreBe32(packet.data() + 24, sequence);
      Write(packet, large ? segments : PacketOffload{});
    }
    for (std::uint32_t want = first; want < sequence; ++want) {
      const auto out = Read();
      ASSERT_TRUE(out) << "segment " << want << " missing";
      ASSERT_EQ(LoadBe32(out->first.data() + 24), want);
    }
  }
}

// A query for `type` records of "echo.test" (no EDNS), as a resolver library sends it.
Bytes NameQuery(std::uint16_t type) {
  Bytes q = {0xab,
             0xcd,
             0x01,
             0x00,
             0,
             1,
             0,
             0,
             0,
             0,
             0,
             0,
             4,
             'e',
             'c',
             'h',
             'o',
             4,
             't',
             'e',
             's',
             't',
             0,
             static_cast<std::uint8_t>(type >> 8),
             static_cast<std::uint8_t>(type),
             0,
             1};
  return q;
}

TEST_F(TunForwarderTest, Ipv6NameQueriesAreAnsweredAtOnceAndTheRestGoesToTheCore) {
  ForwarderSettings settings;
  settings.answerAaaaEmpty = true;
  StartForwarder(socksPort_, settings);
  const Endpoint resolver{IpAddress::V4(198, 18, 0, 2), 53};
  for (const std::uint16_t type : {28, 1}) {
    const Bytes query = NameQuery(type);
    Bytes packet;
    BuildUdpPacket(kApp4, resolver, query, packet);
    Write(packet);
    const auto reply = Read();
    ASSERT_TRUE(reply) << "type " << type;
    const auto& [bytes, info] = *reply;
    EXPECT_EQ(info.source, resolver);
    EXPECT_EQ(info.destination, kApp4);
    EXPECT_TRUE(TransportChecksumValid(bytes, info));
    const Bytes payload(bytes.begin() + static_cast<std::ptrdiff_t>(info.payloadOffset),
                        bytes.begin() + static_cast<std::ptrdiff_t>(info.length));
    if (type == 28) {
      ASSERT_EQ(payload.size(), query.size());
      EXPECT_EQ(payload[2] & 0x80, 0x80) << "a response";
      EXPECT_EQ(payload[7], 0) << "without records";
      EXPECT_EQ(forwarder_->Stats().udpFlows, 0u) << "the core never saw it";
    } else {
      // The echo behind v2ray sends the query itself back: it went through "socks-in".
      EXPECT_EQ(payload, query);
      EXPECT_EQ(forwarder_->Stats().udpFlows, 1u);
    }
  }
}

// What the forwarder carries ends at once, and whatever comes after is refused at once; the
// device is read on, so nothing waits for a time-out. (A carried TCP connection's reset comes
// from the system's own socket, which needs a real TUN: the sandbox tests show it.)
TEST_F(TunForwarderTest, AfterResetAndRefuseFlowsAreUnreachableAndNewConnectionsResetUntilResume) {
  StartForwarder(socksPort_);
  ASSERT_TRUE(Eventually([&] { return forwarder_->Stats().listenPort4 != 0; }, 5s));
  const Endpoint second{kApp4.address, 40001};
  for (const auto& app : {kApp4, second}) {
    Write(Udp(app, kRemote4, "carried"));
    ASSERT_TRUE(Read()) << "no echo";
  }
  ASSERT_EQ(forwarder_->Stats().udpFlows, 2u);

  forwarder_->ResetAndRefuse();
  std::vector<std::uint16_t> told;
  for (int i = 0; i < 2; ++i) {
    const auto reply = Read(2s);
    ASSERT_TRUE(reply) << "no port unreachable for flow " << i;
    const Bytes& icmp = reply->first;
    ASSERT_GE(icmp.size(), 56u);
    EXPECT_EQ(icmp[9], 1) << "ICMP";
    EXPECT_EQ(icmp[20], 3);
    EXPECT_EQ(icmp[21], 3);
    const auto quoted = ParsePacket({icmp.data() + 28, icmp.size() - 28});
    ASSERT_TRUE(quoted.ok());
    EXPECT_EQ(quoted.info.destination, kRemote4);
    told.push_back(quoted.info.source.port);
  }
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told, (std::vector<std::uint16_t>{kApp4.port, second.port}));
  EXPECT_EQ(forwarder_->Stats().udpFlows, 0u);

  struct Late {
    const char* label;
    Bytes packet;
    bool tcp;
  };
  const std::vector<Late> late = {
      {"datagram of an ended flow", Udp(kApp4, kRemote4, "again"), false},
      {"datagram of a new flow", Udp({kApp4.address, 40002}, kRemote4, "new"), false},
      {"new TCP connection", Tcp(kApp4, {IpAddress::V4(203, 0, 113, 5), 443}, tcp_flag::kSyn),
       true},
  };
  for (const auto& c : late) {
    Write(c.packet);
    const auto reply = Read(2s);
    ASSERT_TRUE(reply) << c.label << ": nothing came back";
    if (c.tcp) {
      EXPECT_EQ(reply->second.tcpFlags & tcp_flag::kRst, tcp_flag::kRst) << c.label;
      EXPECT_EQ(reply->second.destination, kApp4) << c.label;
    } else {
      EXPECT_EQ(reply->first[9], 1) << c.label << ": ICMP";
      EXPECT_EQ(reply->first[20], 3) << c.label;
    }
  }
  EXPECT_EQ(forwarder_->Stats().udpFlows, 0u);
  EXPECT_EQ(forwarder_->Stats().natEntries, 0u);
  forwarder_->ResetAndRefuse();  // again: nothing left to end
  EXPECT_FALSE(Read(200ms));

  // A stop that could not take the routes back has it carry new traffic again.
  forwarder_->Resume();
  Write(Udp(kApp4, kRemote4, "back"));
  const auto echoed = Read();
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->second.source, kRemote4);
  ASSERT_TRUE(Eventually([&] { return forwarder_->Stats().listenPort4 != 0; }, 5s));
  Write(Tcp(kApp4, {IpAddress::V4(203, 0, 113, 5), 443}, tcp_flag::kSyn));
  const auto translated = Read();
  ASSERT_TRUE(translated);
  EXPECT_EQ(translated->second.destination,
            (Endpoint{kApp4.address, forwarder_->Stats().listenPort4}));
}

TEST_F(TunForwarderTest, StopWithFlowsOpenLeavesNothingBehind) {
  StartForwarder(socksPort_);
  for (std::uint16_t i = 0; i < 20; ++i) {
    Write(Udp({kApp4.address, static_cast<std::uint16_t>(41000 + i)}, kRemote4, "keep"));
  }
  ASSERT_TRUE(Eventually([&] { return forwarder_->Stats().udpFlows == 20; }, 5s));
  const auto started = std::chrono::steady_clock::now();
  forwarder_->Stop();
  // A bound against a hang, not a speed check: a loaded machine may take its time.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  EXPECT_EQ(forwarder_->Stats().udpFlows, 0u);
  forwarder_.reset();
  device_.reset();
  ::close(appSide_);
  appSide_ = -1;
  EXPECT_TRUE(BackTo(baseline_));
}

}  // namespace
}  // namespace tervane::tun
