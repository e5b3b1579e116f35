/*
 * Checks the translation between the ten-byte offload header that travels with a packet and the
 * PacketOffload description, and then whether a description suits the packet it came with.
 * Decoding refuses kinds it does not support, while OffloadFits compares offsets, family and sizes
 * with an already parsed PacketInfo. The two steps are separate: a header can decode well and
 * still not fit its packet.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "desktop/tun/offload.h"

namespace tervane::tun {
namespace {

using Header = std::array<std::uint8_t, kOffloadHeaderSize>;
using Segmentation = PacketOffload::Segmentation;

TEST(TunOffload, HeadersReadAsTheKernelWritesThemAndBackUnchanged) {
  struct Case {
    std::string name;
    Header header;
    PacketOffload expected;
  };
  // Byte 0 holds flags and byte 1 the segmentation kind, where 0x84 is kind 4 plus the ECN bit
  // 0x80. Four little-endian 16-bit fields follow: header length, segment size, checksum start and
  // checksum offset. For example, 0xa8, 0x05 reads as 0x05a8, which is 1448.
  const std::vector<Case> cases = {
      {"plain", {}, {}},
      {"checksum left to the device",
       {1, 0, 0x36, 0, 0, 0, 20, 0, 6, 0},
       {Segmentation::kNone, false, true, false, 54, 0, 20, 6}},
      {"already verified", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {.checksumValid = true}},
      {"IPv4 TCP segments of 1448 bytes",
       {1, 1, 0x42, 0, 0xa8, 0x05, 20, 0, 16, 0},
       {Segmentation::kTcp4, false, true, false, 66, 1448, 20, 16}},
      {"IPv6 TCP segments with ECN",
       {1, 0x84, 0x56, 0, 0x94, 0x05, 40, 0, 16, 0},
       {Segmentation::kTcp6, true, true, false, 86, 1428, 40, 16}},
  };
  for (const auto& c : cases) {
    const auto decoded = DecodeOffloadHeader(c.header);
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(*decoded, c.expected) << c.name;
    // Encoding the decoded value must give back the same ten bytes, so a field that is lost or
    // swapped in either direction shows up here.
    Header encoded{};
    EncodeOffloadHeader(*decoded, encoded);
    EXPECT_EQ(encoded, c.header) << c.name;
  }
}

TEST(TunOffload, KindsNeverAskedForAreRefused) {
  // The rows differ from the accepted plain header only in the first two bytes, so the refusal
  // rests on the flags or the kind.
  const std::vector<Header> refused = {
      {0, 3, 0, 0, 0, 0, 0, 0, 0, 0},     // UDP fragmentation
      {1, 5, 0, 0, 0, 0, 0, 0, 0, 0},     // UDP segmentation
      {0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0},  // ECN without segmentation
      {4, 0, 0, 0, 0, 0, 0, 0, 0, 0},     // unknown flag
  };
  for (const auto& header : refused) EXPECT_FALSE(DecodeOffloadHeader(header));
}

// The packet is described by hand, since OffloadFits reads only the parsed fields. The TCP packet
// has a 20-byte IP header and a 32-byte TCP header, which puts its payload at 52.
TEST(TunOffload, OffloadMustAgreeWithThePacket) {
  PacketInfo tcp4;
  tcp4.family = IpFamily::V4;
  tcp4.transport = Transport::Tcp;
  tcp4.transportOffset = 20;
  tcp4.payloadOffset = 52;
  tcp4.length = 20000;
  // Starts as a copy of the TCP description, so every field that matters for UDP over IPv6 has to
  // be overwritten below.
  PacketInfo udp6 = tcp4;
  udp6.family = IpFamily::V6;
  udp6.transport = Transport::Udp;
  udp6.transportOffset = 40;
  udp6.payloadOffset = 48;
  udp6.length = 300;
  const PacketOffload segments4{Segmentation::kTcp4, false, true, false, 52, 1448, 20, 16};
  struct Case {
    std::string name;
    PacketOffload offload;
    const PacketInfo* info;
    bool fits;
  };
  // A checksum left to the device must start at the transport header and sit at that protocol's
  // own field, 16 bytes in for TCP and 6 for UDP. An offset of 6 is therefore right for udp6 and
  // wrong for tcp4. The last row claims 20001 bytes of headers in a packet of 20000.
  const std::vector<Case> cases = {
      {"plain TCP", {}, &tcp4, true},
      {"plain UDP", {}, &udp6, true},
      {"TCP segments", segments4, &tcp4, true},
      {"UDP checksum left to the device",
       {Segmentation::kNone, false, true, false, 0, 0, 40, 6},
       &udp6,
       true},
      {"checksum said to start elsewhere",
       {Segmentation::kNone, false, true, false, 0, 0, 24, 16},
       &tcp4,
       false},
      {"checksum said to sit elsewhere",
       {Segmentation::kNone, false, true, false, 0, 0, 20, 6},
       &tcp4,
       false},
      {"IPv6 segments of an IPv4 packet",
       {Segmentation::kTcp6, false, true, false, 52, 1448, 20, 16},
       &tcp4,
       false},
      {"segments of UDP", {Segmentation::kTcp6, false, false, false, 48, 1200, 0, 0}, &udp6, false},
      {"segments of no size",
       {Segmentation::kTcp4, false, true, false, 52, 0, 20, 16},
       &tcp4,
       false},
      {"headers longer than the packet",
       {Segmentation::kTcp4, false, true, false, 20001, 1448, 20, 16},
       &tcp4,
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(OffloadFits(c.offload, *c.info), c.fits) << c.name;
}

}  // namespace
}  // namespace tervane::tun
