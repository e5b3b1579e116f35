// IP packets as read from and written to the TUN device: parsing, in-place address rewriting and
// the few packets the forwarder makes itself (TCP resets, UDP replies, ICMP port unreachable).
// Everything here is a pure function over byte buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tervane::tun {

enum class IpFamily : std::uint8_t { V4 = 4, V6 = 6 };

struct IpAddress {
  IpFamily family = IpFamily::V4;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 uses the first four

  static IpAddress V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  static IpAddress V6(const std::array<std::uint8_t, 16>& bytes);
  static IpAddress FromBytes(IpFamily family, const std::uint8_t* data);
  std::size_t size() const { return family == IpFamily::V4 ? 4 : 16; }
  std::span<const std::uint8_t> view() const { return {bytes.data(), size()}; }
  // Not multicast, broadcast, unspecified or loopback.
  bool IsUnicast() const;
  std::string ToString() const;
  bool operator==(const IpAddress&) const = default;
};

struct Endpoint {
  IpAddress address;
  std::uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

enum class Transport : std::uint8_t { Tcp = 6, Udp = 17 };

namespace tcp_flag {
inline constexpr std::uint8_t kFin = 0x01;
inline constexpr std::uint8_t kSyn = 0x02;
inline constexpr std::uint8_t kRst = 0x04;
inline constexpr std::uint8_t kPsh = 0x08;
inline constexpr std::uint8_t kAck = 0x10;
}  // namespace tcp_flag

// Why a packet was not accepted; kNone means it was.
enum class DropReason : std::uint8_t {
  kNone,
  kTruncated,    // shorter than its headers or its own length fields
  kBadHeader,    // version, header length or length fields inconsistent
  kFragment,     // IPv4 fragment or IPv6 fragment header
  kNotUnicast,   // multicast, broadcast, unspecified or loopback address
  kUnsupported,  // neither TCP nor UDP (ICMP, IPv6 extension headers, ...)
};

const char* DropReasonName(DropReason reason);

// Where the parts of an accepted packet are. Offsets are from the start of the packet.
struct PacketInfo {
  IpFamily family = IpFamily::V4;
  Transport transport = Transport::Tcp;
  Endpoint source;
  Endpoint destination;
  std::size_t transportOffset = 0;
  std::size_t payloadOffset = 0;
  std::size_t length = 0;  // the packet's own length; bytes after it are link padding
  std::uint8_t tcpFlags = 0;
  std::uint32_t tcpSeq = 0;
  std::uint32_t tcpAck = 0;

  std::size_t payloadLength() const { return length - payloadOffset; }
};

struct ParsedPacket {
  DropReason reason = DropReason::kNone;
  PacketInfo info;
  bool ok() const { return reason == DropReason::kNone; }
};

// Validates the IP and TCP/UDP headers of one packet. Does not verify checksums.
ParsedPacket ParsePacket(std::span<const std::uint8_t> packet);

// True when the TCP/UDP checksum of a parsed packet is right (an IPv4 UDP checksum of 0 means
// "none" and passes).
bool TransportChecksumValid(std::span<const std::uint8_t> packet, const PacketInfo& info);

// What a TCP or UDP checksum field holds: the checksum itself, or (when the device is left to
// finish it) only the sum of the pseudo-header.
enum class ChecksumField : std::uint8_t { kComplete, kPartial };

// Replaces the endpoints of a parsed TCP packet in place, keeping the IPv4 header checksum and the
// TCP checksum field right by incremental update. The new endpoints must have the packet's family.
void RewriteTcpEndpoints(std::span<std::uint8_t> packet, const PacketInfo& info,
                         const Endpoint& source, const Endpoint& destination,
                         ChecksumField field = ChecksumField::kComplete);

// A TCP segment without options or payload.
std::vector<std::uint8_t> BuildTcpSegment(const Endpoint& source, const Endpoint& destination,
                                          std::uint8_t flags, std::uint32_t seq, std::uint32_t ack);

// The reset answering a TCP packet that cannot be carried, travelling back to its sender. Empty
// when the packet is itself a reset.
std::vector<std::uint8_t> BuildTcpReset(const PacketInfo& offending);

// An IP/UDP packet from `source` to `destination` carrying `payload`, appended to `out`.
void BuildUdpPacket(const Endpoint& source, const Endpoint& destination,
                    std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out);

// ICMP (or ICMPv6) "port unreachable" for a UDP packet, sent back to its sender from the address
// it was sent to, quoting as much of it as the rules allow.
std::vector<std::uint8_t> BuildPortUnreachable(std::span<const std::uint8_t> original,
                                               const PacketInfo& info);

}  // namespace tervane::tun
