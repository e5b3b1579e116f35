/*
 * Builds IPv4 and IPv6 packets byte by byte and checks how the tunnel code parses, rewrites and
 * answers them. MakePacket and the naive checksum helpers form a second implementation to compare
 * against, so a mistake in the engine's own checksum code cannot hide itself. The tests feed built
 * packets to ParsePacket and pass the resulting info on to the rewrite, reset and port-unreachable
 * functions, whose output is then parsed or verified again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/tun/packet.h"

namespace tervane::tun {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A deliberately plain RFC 1071 sum, independent of the engine's checksum code.
std::uint16_t NaiveChecksum(const Bytes& data) {
  // Bytes are paired high byte first, and an odd last byte counts as the high half of a word
  // padded with zero. For {1, 2, 3} the sum is 0x0102 + 0x0300 = 0x0402, and the result is 0xfbfd.
  // The 32-bit sum cannot overflow for data of packet size, so the carries can be folded in at the
  // end.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < data.size(); i += 2) {
    std::uint32_t word = std::uint32_t{data[i]} << 8;
    if (i + 1 < data.size()) word |= data[i + 1];
    sum += word;
  }
  while (sum > 0xffff) sum = (sum & 0xffff) + (sum >> 16);
  // Over data that already contains its correct checksum the folded sum is 0xffff, so this returns
  // 0. The verifying helpers rely on that.
  return static_cast<std::uint16_t>(~sum & 0xffff);
}

// Writes in network byte order and keeps only the low 16 bits of the value. The caller makes sure
// that both bytes lie inside the buffer.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
std::uint16_t Get16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

const IpAddress kApp4 = IpAddress::V4(198, 18, 0, 1);
const IpAddress kDst4 = IpAddress::V4(93, 184, 216, 34);
const IpAddress kApp6 =
    IpAddress::V6({0xfd, 0xfe, 0x74, 0x65, 0x72, 0x76, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
const IpAddress kDst6 =
    IpAddress::V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80});

// The pseudo header followed by the transport segment of `packet`.
Bytes PseudoAndSegment(const Bytes& packet, std::size_t l4, std::uint8_t protocol) {
  // The version nibble selects the layout, so the IP header has to be filled in before this is
  // called.
  const bool v4 = (packet[0] >> 4) == 4;
  Bytes out;
  if (v4) {
    // Source and destination lie next to each other in both headers, so one copy takes the pair: 8
    // bytes from offset 12 for IPv4, 32 bytes from offset 8 for IPv6.
    out.insert(out.end(), packet.begin() + 12, packet.begin() + 20);
  } else {
    out.insert(out.end(), packet.begin() + 8, packet.begin() + 40);
  }
  // The length comes from the buffer and not from the IP header, so any padding after the packet
  // would be counted and spoil the sum.
  const std::size_t length = packet.size() - l4;
  if (v4) {
    out.insert(out.end(), {0, protocol, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length)});
  } else {
    // The IPv6 pseudo header has a 32-bit length and three zero bytes before the protocol, 40
    // bytes in all against 12 for IPv4. The upper half of the length is written as zero, which
    // holds for segments up to 65535 bytes.
    out.insert(out.end(), {0, 0, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length), 0, 0, 0, protocol});
  }
  out.insert(out.end(), packet.begin() + static_cast<std::ptrdiff_t>(l4), packet.end());
  return out;
}

// True when the IPv4 header (if any) and the transport checksum of a packet verify.
bool ChecksumsVerify(const Bytes& packet, std::uint8_t protocol) {
  const bool v4 = (packet[0] >> 4) == 4;
  // IPv4 gives its header length in 32-bit words in the low nibble, so 0x45 means 20 bytes. For
  // IPv6 the transport is taken to follow the fixed 40-byte header, with no extension headers
  // between.
  const std::size_t l4 = v4 ? std::size_t{packet[0] & 0x0fu} * 4 : 40;
  if (v4 &&
      NaiveChecksum(Bytes(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(l4))) != 0) {
    return false;
  }
  return NaiveChecksum(PseudoAndSegment(packet, l4, protocol)) == 0;
}

// Builds an IPv4 or IPv6 packet with a TCP or UDP segment, every checksum set independently.
Bytes MakePacket(const Endpoint& src, const Endpoint& dst, Transport transport,
                 std::uint8_t tcpFlags = tcp_flag::kSyn, Bytes payload = {},
                 std::uint32_t seq = 1000, std::uint32_t ack = 0) {
  // The source's family decides the layout for both addresses, so the destination must be of the
  // same family.
  const bool v4 = src.address.family == IpFamily::V4;
  const std::size_t ipLen = v4 ? 20 : 40;
  const std::size_t l4Len = (transport == Transport::Tcp ? 20 : 8) + payload.size();
  // Starting from zeros matters: the checksum fields must read as zero while the sums that go into
  // them are computed.
  Bytes p(ipLen + l4Len, 0);
  if (v4) {
    p[0] = 0x45;
    Put16(p, 2, static_cast<std::uint32_t>(p.size()));
    p[8] = 64;
    p[9] = static_cast<std::uint8_t>(transport);
    std::copy_n(src.address.bytes.begin(), 4, p.begin() + 12);
    std::copy_n(dst.address.bytes.begin(), 4, p.begin() + 16);
    // Comes after the other IPv4 header fields are set, since the sum covers all 20 bytes.
    Put16(p, 10, NaiveChecksum(Bytes(p.begin(), p.begin() + 20)));
  } else {
    p[0] = 0x60;
    Put16(p, 4, static_cast<std::uint32_t>(l4Len));
    p[6] = static_cast<std::uint8_t>(transport);
    p[7] = 64;
    std::copy_n(src.address.bytes.begin(), 16, p.begin() + 8);
    std::copy_n(dst.address.bytes.begin(), 16, p.begin() + 24);
  }
  Put16(p, ipLen, src.port);
  Put16(p, ipLen + 2, dst.port);
  std::size_t checksumAt = 0;
  std::size_t payloadAt = 0;
  if (transport == Transport::Tcp) {
    for (int i = 0; i < 4; ++i) {
      // Writes the number high byte first: 1000 is 0x3e8 and becomes 0, 0, 3, 0xe8.
      p[ipLen + 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(seq >> (24 - 8 * i));
      p[ipLen + 8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ack >> (24 - 8 * i));
    }
    // The data offset sits in the high nibble and counts 32-bit words, so 5 stands for a 20-byte
    // header without options.
    p[ipLen + 12] = 5 << 4;
    p[ipLen + 13] = tcpFlags;
    Put16(p, ipLen + 14, 65535);
    checksumAt = ipLen + 16;
    payloadAt = ipLen + 20;
  } else {
    // The UDP length counts its own 8-byte header as well as the payload.
    Put16(p, ipLen + 4, static_cast<std::uint32_t>(l4Len));
    checksumAt = ipLen + 6;
    payloadAt = ipLen + 8;
  }
  std::copy(payload.begin(), payload.end(), p.begin() + static_cast<std::ptrdiff_t>(payloadAt));
  // Has to be the last write, because the sum covers the ports, the header fields and the payload.
  Put16(p, checksumAt,
        NaiveChecksum(PseudoAndSegment(p, ipLen, static_cast<std::uint8_t>(transport))));
  return p;
}

struct Case {
  std::string name;
  Endpoint src;
  Endpoint dst;
  Transport transport;
  Bytes payload;
};

// The payloads of 3 and 999 bytes leave an odd byte at the end of the checksummed data, and the
// SYN has no payload at all. The tests about rewriting skip the UDP rows.
std::vector<Case> AcceptedCases() {
  return {
      {"v4 tcp syn", {kApp4, 40000}, {kDst4, 443}, Transport::Tcp, {}},
      {"v4 tcp data", {kApp4, 40001}, {kDst4, 80}, Transport::Tcp, Bytes(1460, 0xab)},
      {"v4 udp odd payload",
       {kApp4, 5353},
       {IpAddress::V4(198, 18, 0, 2), 53},
       Transport::Udp,
       {1, 2, 3}},
      {"v6 tcp data", {kApp6, 50000}, {kDst6, 8443}, Transport::Tcp, Bytes(999, 0x5a)},
      {"v6 udp", {kApp6, 50001}, {kDst6, 443}, Transport::Udp, Bytes(1200, 0xff)},
  };
}

TEST(TunPacket, ParsesTableOfPacketsAndVerifiesChecksums) {
  for (const auto& c : AcceptedCases()) {
    Bytes packet =
        MakePacket(c.src, c.dst, c.transport, tcp_flag::kAck | tcp_flag::kPsh, c.payload, 7, 9);
    ASSERT_TRUE(ChecksumsVerify(packet, static_cast<std::uint8_t>(c.transport))) << c.name;
    // Link padding after the packet's own length is ignored.
    packet.push_back(0xee);
    const auto parsed = ParsePacket(packet);
    ASSERT_TRUE(parsed.ok()) << c.name << ": " << DropReasonName(parsed.reason);
    const auto& info = parsed.info;
    EXPECT_EQ(info.source, c.src) << c.name;
    EXPECT_EQ(info.destination, c.dst) << c.name;
    EXPECT_EQ(info.transport, c.transport) << c.name;
    // One less than the buffer, because the padding byte pushed above does not belong to the
    // packet.
    EXPECT_EQ(info.length, packet.size() - 1) << c.name;
    EXPECT_EQ(info.payloadLength(), c.payload.size()) << c.name;
    EXPECT_TRUE(TransportChecksumValid(packet, info)) << c.name;
    if (c.transport == Transport::Tcp) {
      EXPECT_EQ(info.tcpSeq, 7u);
      EXPECT_EQ(info.tcpAck, 9u);
      EXPECT_EQ(info.tcpFlags, tcp_flag::kAck | tcp_flag::kPsh);
    }
    // The padding has to go first, so that the flipped bit lands in the last byte of the payload.
    // The earlier info still fits, since no header field changes.
    packet.pop_back();
    packet[packet.size() - 1] ^= 0x01;
    if (!c.payload.empty()) {
      EXPECT_FALSE(TransportChecksumValid(packet, info)) << c.name;
    }
  }
}

TEST(TunPacket, RewriteKeepsChecksumsRightBothWays) {
  for (const auto& c : AcceptedCases()) {
    if (c.transport != Transport::Tcp) continue;
    Bytes packet = MakePacket(c.src, c.dst, Transport::Tcp, tcp_flag::kAck, c.payload);
    const Bytes original = packet;
    const bool v4 = c.src.address.family == IpFamily::V4;
    // The first rewrite swaps both endpoints, as when a segment from the application is turned
    // towards a local listener. The second puts the original ones back.
    const Endpoint peer{v4 ? IpAddress::V4(198, 18, 0, 254) : kDst6, 61234};
    const Endpoint listener{c.src.address, 39999};
    RewriteTcpEndpoints(packet, ParsePacket(packet).info, peer, listener);
    EXPECT_TRUE(ChecksumsVerify(packet, 6)) << c.name;
    const auto rewritten = ParsePacket(packet);
    ASSERT_TRUE(rewritten.ok());
    EXPECT_EQ(rewritten.info.source, peer);
    EXPECT_EQ(rewritten.info.destination, listener);
    RewriteTcpEndpoints(packet, rewritten.info, c.src, c.dst);
    // Comparing all bytes shows that the round trip restores both checksums exactly and leaves the
    // rest of the packet untouched.
    EXPECT_EQ(packet, original) << c.name;
  }
}

// With checksum offload the field holds only the pseudo-header sum; the device finishes it over
// the segment later. After a rewrite, finishing it must give the checksum of the new packet.
TEST(TunPacket, RewriteOfAPartialChecksumFinishesRight) {
  for (const auto& c : AcceptedCases()) {
    if (c.transport != Transport::Tcp) continue;
    Bytes packet = MakePacket(c.src, c.dst, Transport::Tcp, tcp_flag::kAck, c.payload);
    const bool v4 = c.src.address.family == IpFamily::V4;
    const std::size_t l4 = v4 ? 20 : 40;
    const std::size_t pseudoLength = v4 ? 12 : 40;
    // NaiveChecksum returns the complement of the sum, so complementing it again gives the plain
    // pseudo-header sum that a partial field holds. Only the first 12 or 40 bytes are summed, so
    // the old value of the field plays no part.
    const auto leaveToDevice = [&](Bytes& p) {
      const Bytes pseudo = PseudoAndSegment(p, l4, 6);
      Put16(p, l4 + 16,
            static_cast<std::uint16_t>(~NaiveChecksum(Bytes(
                pseudo.begin(), pseudo.begin() + static_cast<std::ptrdiff_t>(pseudoLength)))));
    };
    // The field is summed along with the segment and contributes the pseudo-header part it holds.
    // The complement of the total is thus the full checksum.
    const auto finishAsDevice = [&](Bytes& p) {
      Put16(p, l4 + 16, NaiveChecksum(Bytes(p.begin() + static_cast<std::ptrdiff_t>(l4), p.end())));
    };
    leaveToDevice(packet);
    const Endpoint peer{v4 ? IpAddress::V4(198, 18, 0, 254) : kDst6, 61234};
    const Endpoint listener{c.src.address, 39999};
    RewriteTcpEndpoints(packet, ParsePacket(packet).info, peer, listener, ChecksumField::kPartial);
    // Built from scratch with the new endpoints, so the expected bytes do not depend on the
    // rewrite code. Both packets are compared in their partial state, before the device's step is
    // played through.
    Bytes expected = MakePacket(peer, listener, Transport::Tcp, tcp_flag::kAck, c.payload);
    leaveToDevice(expected);
    EXPECT_EQ(packet, expected) << c.name;  // the IPv4 header checksum included
    finishAsDevice(packet);
    EXPECT_TRUE(ChecksumsVerify(packet, 6)) << c.name;
  }
}

TEST(TunPacket, RejectsMalformedPackets) {
  const Bytes tcp4 =
      MakePacket({kApp4, 40000}, {kDst4, 443}, Transport::Tcp, tcp_flag::kSyn, Bytes(10, 1));
  const Bytes udp4 = MakePacket({kApp4, 40000}, {kDst4, 53}, Transport::Udp, 0, Bytes(10, 1));
  const Bytes tcp6 =
      MakePacket({kApp6, 40000}, {kDst6, 443}, Transport::Tcp, tcp_flag::kSyn, Bytes(10, 1));
  // Every truncation of a valid packet is refused.
  for (const Bytes* whole : {&tcp4, &udp4, &tcp6}) {
    // Runs from an empty buffer to one byte short of the whole packet, so cuts inside the IP
    // header, the transport header and the payload are all covered.
    for (std::size_t n = 0; n < whole->size(); ++n) {
      EXPECT_FALSE(ParsePacket({whole->data(), n}).ok()) << n;
    }
  }
  struct Corruption {
    std::string name;
    Bytes base;
    std::size_t at;
    std::uint8_t value;
    DropReason want;
  };
  // Offsets count from the start of the packet. The TCP packet over IPv4 is 50 bytes long, so 0x4f
  // claims a 60-byte IP header that cannot fit. Byte 32 is the TCP data offset, where 0x40 means
  // 16 bytes, below the minimum of 20. Byte 25 is the low byte of the UDP length, really 18: a
  // value of 9 covers the header but disagrees with the IP length, and 40 runs past the end.
  const Corruption corruptions[] = {
      {"version 5", tcp4, 0, 0x55, DropReason::kBadHeader},
      {"ihl 4", tcp4, 0, 0x44, DropReason::kBadHeader},
      {"ihl beyond length", tcp4, 0, 0x4f, DropReason::kBadHeader},
      {"total length too big", tcp4, 2, 0x7f, DropReason::kTruncated},
      {"more fragments", tcp4, 6, 0x20, DropReason::kFragment},
      {"fragment offset", tcp4, 7, 0x08, DropReason::kFragment},
      {"icmp", tcp4, 9, 1, DropReason::kUnsupported},
      {"multicast", tcp4, 16, 224, DropReason::kNotUnicast},
      {"broadcast", tcp4, 16, 255, DropReason::kNotUnicast},
      {"zero network", tcp4, 16, 0, DropReason::kNotUnicast},
      {"loopback source", tcp4, 12, 127, DropReason::kNotUnicast},
      {"tcp data offset 4", tcp4, 32, 0x40, DropReason::kBadHeader},
      {"tcp data offset beyond", tcp4, 32, 0xf0, DropReason::kTruncated},
      {"destination port 0", tcp4, 23, 0, DropReason::kBadHeader},
      {"udp length short", udp4, 25, 9, DropReason::kBadHeader},
      {"udp length long", udp4, 25, 40, DropReason::kTruncated},
      {"ipv6 fragment header", tcp6, 6, 44, DropReason::kFragment},
      {"ipv6 hop-by-hop", tcp6, 6, 0, DropReason::kUnsupported},
      {"ipv6 multicast", tcp6, 24, 0xff, DropReason::kNotUnicast},
  };
  for (const auto& c : corruptions) {
    Bytes packet = c.base;
    packet[c.at] = c.value;
    // Port 443 is 0x01bb, so clearing the low byte alone would leave port 256. The high byte must
    // be cleared as well.
    if (c.name == "destination port 0") packet[c.at - 1] = 0;
    EXPECT_EQ(ParsePacket(packet).reason, c.want) << c.name;
  }
  // The unspecified address needs all 16 destination bytes cleared, which a row that changes one
  // byte cannot express.
  Bytes unspecified6 = tcp6;
  std::fill(unspecified6.begin() + 24, unspecified6.begin() + 40, 0);
  EXPECT_EQ(ParsePacket(unspecified6).reason, DropReason::kNotUnicast);
}

TEST(TunPacket, ResetAnswersTheOffendingSegment) {
  struct ResetCase {
    std::string name;
    std::uint8_t flags;
    std::size_t payload;
    std::uint8_t wantFlags;
    std::uint32_t wantSeq;
    std::uint32_t wantAck;
  };
  // With ACK set, the reset takes its sequence number from the segment's acknowledgement, 5555,
  // and carries no ACK. Without it, the sequence is 0 and the reset acknowledges all that the
  // segment occupied, where SYN and FIN count as one byte each: 1000 + 0 + 1 = 1001 for the SYN,
  // and 1000 + 10 + 1 = 1011 for the FIN with 10 bytes.
  const ResetCase cases[] = {
      {"syn", tcp_flag::kSyn, 0, tcp_flag::kRst | tcp_flag::kAck, 0, 1001},
      {"data with ack", tcp_flag::kAck | tcp_flag::kPsh, 100, tcp_flag::kRst, 5555, 0},
      {"fin without ack", tcp_flag::kFin, 10, tcp_flag::kRst | tcp_flag::kAck, 0, 1011},
  };
  for (const Endpoint& app : {Endpoint{kApp4, 40000}, Endpoint{kApp6, 40000}}) {
    const Endpoint dst{app.address.family == IpFamily::V4 ? kDst4 : kDst6, 443};
    for (const auto& c : cases) {
      // The acknowledgement field holds 5555 even where the ACK flag is missing, so a reset that
      // used the field without looking at the flag would fail.
      const Bytes offending =
          MakePacket(app, dst, Transport::Tcp, c.flags, Bytes(c.payload, 7), 1000, 5555);
      const Bytes reset = BuildTcpReset(ParsePacket(offending).info);
      ASSERT_TRUE(ChecksumsVerify(reset, 6)) << c.name;
      const auto parsed = ParsePacket(reset);
      ASSERT_TRUE(parsed.ok()) << c.name;
      EXPECT_EQ(parsed.info.source, dst);
      EXPECT_EQ(parsed.info.destination, app);
      EXPECT_EQ(parsed.info.tcpFlags, c.wantFlags) << c.name;
      EXPECT_EQ(parsed.info.tcpSeq, c.wantSeq) << c.name;
      EXPECT_EQ(parsed.info.tcpAck, c.wantAck) << c.name;
    }
  }
  // A reset is not answered with another reset. The empty result tells the caller that there is
  // nothing to send.
  const Bytes rst = MakePacket({kApp4, 1}, {kDst4, 2}, Transport::Tcp, tcp_flag::kRst);
  EXPECT_TRUE(BuildTcpReset(ParsePacket(rst).info).empty());
}

TEST(TunPacket, UdpRepliesAndPortUnreachableAreWellFormed) {
  for (const Endpoint& app : {Endpoint{kApp4, 40000}, Endpoint{kApp6, 40000}}) {
    const bool v4 = app.address.family == IpFamily::V4;
    const Endpoint remote{v4 ? kDst4 : kDst6, 53};
    // A payload whose sum makes the checksum come out as zero must be sent as 0xffff.
    for (const Bytes& payload : {Bytes{}, Bytes(3000, 0x42), Bytes{1, 2, 3}}) {
      Bytes out;
      BuildUdpPacket(remote, app, payload, out);
      ASSERT_TRUE(ChecksumsVerify(out, 17));
      // In UDP a zero checksum field means that no checksum was computed, and IPv6 does not allow
      // that by default. The field lies 6 bytes into the UDP header.
      EXPECT_NE(Get16(out, (v4 ? 20 : 40) + 6), 0);
      const auto parsed = ParsePacket(out);
      ASSERT_TRUE(parsed.ok());
      EXPECT_EQ(parsed.info.source, remote);
      EXPECT_EQ(parsed.info.destination, app);
      EXPECT_EQ(
          Bytes(out.begin() + static_cast<std::ptrdiff_t>(parsed.info.payloadOffset), out.end()),
          payload);
    }

    // At 2000 bytes of payload the query exceeds both size limits checked below, so the error
    // message can quote only its beginning.
    const Bytes query = MakePacket(app, remote, Transport::Udp, 0, Bytes(2000, 9));
    const Bytes icmp = BuildPortUnreachable(query, ParsePacket(query).info);
    const std::size_t ip = v4 ? 20 : 40;
    ASSERT_GT(icmp.size(), ip + 8);
    EXPECT_LE(icmp.size(), v4 ? 576u : 1280u);
    // Byte 9 is the IPv4 protocol and byte 6 the IPv6 next header, with 1 for ICMP and 58 for
    // ICMPv6. Port unreachable is type 3, code 3 in ICMP and type 1, code 4 in ICMPv6.
    EXPECT_EQ(icmp[v4 ? 9 : 6], v4 ? 1 : 58);
    EXPECT_EQ(icmp[ip], v4 ? 3 : 1);
    EXPECT_EQ(icmp[ip + 1], v4 ? 3 : 4);
    // The quote begins after the 8-byte ICMP header and must match the query from its first IP
    // byte, which lets the application's system find the socket concerned.
    EXPECT_TRUE(
        std::equal(icmp.begin() + static_cast<std::ptrdiff_t>(ip + 8), icmp.end(), query.begin()));
    if (v4) {
      EXPECT_EQ(NaiveChecksum(Bytes(icmp.begin(), icmp.begin() + 20)), 0);
      // ICMP over IPv4 sums only its own message, without a pseudo header, so ChecksumsVerify
      // would not fit here. ICMPv6 does include one, and the other branch can use it.
      EXPECT_EQ(NaiveChecksum(Bytes(icmp.begin() + 20, icmp.end())), 0);
      // The error is addressed as if the remote host had sent it to the application.
      EXPECT_EQ(IpAddress::FromBytes(IpFamily::V4, icmp.data() + 12), remote.address);
      EXPECT_EQ(IpAddress::FromBytes(IpFamily::V4, icmp.data() + 16), app.address);
    } else {
      EXPECT_TRUE(ChecksumsVerify(icmp, 58));
    }
  }
}

}  // namespace
}  // namespace tervane::tun
