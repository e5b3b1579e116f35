/*
 * Parses raw IP packets into a PacketInfo, and uses that description to verify, rewrite or answer
 * them. ParsePacket comes first: the other functions index the buffer by its offsets without
 * checking them again, so the info must belong to the same bytes and have been accepted. The
 * builders share AppendIpHeader for the network layer, then write the transport part behind it and
 * compute its checksum last, over a field still holding zero. Checksums are carried as unfolded
 * 32-bit sums until ChecksumFinish or ApplyDelta folds and complements them.
 */
#include "desktop/tun/packet.h"

#include <algorithm>
#include <cstdio>

#include "desktop/tun/checksum.h"

namespace tervane::tun {

namespace {

constexpr std::size_t kIpv4HeaderLength = 20;
constexpr std::size_t kIpv6HeaderLength = 40;
constexpr std::size_t kTcpHeaderLength = 20;
constexpr std::size_t kUdpHeaderLength = 8;
constexpr std::size_t kIcmpHeaderLength = 8;
constexpr std::uint8_t kDefaultTtl = 64;
constexpr std::uint8_t kProtoIcmp = 1;
constexpr std::uint8_t kProtoIcmpv6 = 58;
constexpr std::uint8_t kProtoIpv6Fragment = 44;
// How much of an offending packet an ICMP error quotes: the classic 576-byte IPv4 datagram and
// the IPv6 minimum MTU of 1280 bytes.
constexpr std::size_t kIcmpv4Limit = 576;
constexpr std::size_t kIcmpv6Limit = 1280;

// The info is left at its defaults, so a dropped packet never exposes half-parsed fields.
ParsedPacket Drop(DropReason reason) {
  return ParsedPacket{reason, {}};
}

// The sum of the pseudo-header words shared by TCP, UDP and ICMPv6 checksums.
std::uint32_t PseudoHeaderSum(const IpAddress& source, const IpAddress& destination,
                              std::uint8_t protocol, std::size_t length) {
  std::uint32_t sum = ChecksumAdd(source.view());
  sum = ChecksumAdd(destination.view(), sum);
  sum += protocol;
  // The length is added as two 16-bit words, matching the 32-bit length of the IPv6 pseudo-header;
  // for lengths below 65536 the upper word is zero and the sum suits IPv4 too.
  sum += static_cast<std::uint32_t>(length >> 16);
  sum += static_cast<std::uint32_t>(length & 0xffff);
  return sum;
}

// Appends an IP header for a packet of `payloadLength` transport bytes.
void AppendIpHeader(const IpAddress& source, const IpAddress& destination, std::uint8_t protocol,
                    std::size_t payloadLength, std::vector<std::uint8_t>& out) {
  // The header goes after whatever the vector already holds. Pointers into it are taken after
  // resize, which may move the storage.
  const std::size_t at = out.size();
  if (source.family == IpFamily::V4) {
    out.resize(at + kIpv4HeaderLength, 0);
    std::uint8_t* h = out.data() + at;
    // Version 4 and a header of five 32-bit words, so 20 bytes without options.
    h[0] = 0x45;
    StoreBe16(h + 2, static_cast<std::uint16_t>(kIpv4HeaderLength + payloadLength));
    StoreBe16(h + 6, 0x4000);  // don't fragment
    h[8] = kDefaultTtl;
    h[9] = protocol;
    std::copy_n(source.bytes.data(), 4, h + 12);
    std::copy_n(destination.bytes.data(), 4, h + 16);
    // This comes last because it covers every header field, with its own two bytes still zero from
    // the resize.
    StoreBe16(h + 10, ChecksumFinish(ChecksumAdd({h, kIpv4HeaderLength})));
  } else {
    out.resize(at + kIpv6HeaderLength, 0);
    std::uint8_t* h = out.data() + at;
    h[0] = 0x60;
    // IPv6 counts only the bytes after its fixed header, whereas the IPv4 field above includes the
    // header. IPv6 has no header checksum to fill in.
    StoreBe16(h + 4, static_cast<std::uint16_t>(payloadLength));
    h[6] = protocol;
    h[7] = kDefaultTtl;
    std::copy_n(source.bytes.data(), 16, h + 8);
    std::copy_n(destination.bytes.data(), 16, h + 24);
  }
}

// The IPv4 total length is 16 bits and includes the header, leaving 65535 - 20 = 65515 bytes for
// transport.
std::size_t MaxTransportLength(IpFamily family) {
  return family == IpFamily::V4 ? 0xffff - kIpv4HeaderLength : 0xffff;
}

// Adds the word changes from `before` to `after` to a running delta.
void AddWordChanges(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                    std::uint32_t& delta) {
  // Adding the complement of the old word and then the new word is subtraction and addition in
  // one's complement. Both spans must be equally long and of even length, as an odd last byte
  // would be left out.
  for (std::size_t i = 0; i + 1 < before.size(); i += 2) {
    delta += static_cast<std::uint16_t>(~LoadBe16(before.data() + i));
    delta += LoadBe16(after.data() + i);
  }
}

// Undoes the complement, adds the folded delta, folds the carries back in and complements again.
// With checksum 0x1234 and a word going from 1 to 3, the delta is 0xfffe + 3 = 0x10001, which
// folds to 2; 0xedcb + 2 = 0xedcd, whose complement is 0x1232.
std::uint16_t ApplyDelta(std::uint16_t checksum, std::uint32_t delta) {
  std::uint32_t sum = static_cast<std::uint16_t>(~checksum);
  sum += (delta & 0xffff) + (delta >> 16);
  sum = (sum & 0xffff) + (sum >> 16);
  sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

}  // namespace

IpAddress IpAddress::V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress ip;
  ip.family = IpFamily::V4;
  ip.bytes[0] = a;
  ip.bytes[1] = b;
  ip.bytes[2] = c;
  ip.bytes[3] = d;
  return ip;
}

IpAddress IpAddress::V6(const std::array<std::uint8_t, 16>& bytes) {
  IpAddress ip;
  ip.family = IpFamily::V6;
  ip.bytes = bytes;
  return ip;
}

IpAddress IpAddress::FromBytes(IpFamily family, const std::uint8_t* data) {
  IpAddress ip;
  ip.family = family;
  // Copies 4 or 16 bytes, which the caller must have available. For IPv4 the other twelve stay
  // zero, which matters because equality and the flow hash cover all sixteen.
  std::copy_n(data, ip.size(), ip.bytes.data());
  return ip;
}

bool IpAddress::IsUnicast() const {
  if (family == IpFamily::V4) {
    const std::uint8_t first = bytes[0];
    // Rules out 0.x.x.x, loopback 127.x.x.x, and everything from 224 up, which takes in multicast
    // and 255.255.255.255.
    return first != 0 && first != 127 && first < 224;
  }
  if (bytes[0] == 0xff) return false;
  const bool zeroPrefix =
      std::all_of(bytes.begin(), bytes.begin() + 15, [](auto b) { return b == 0; });
  // With fifteen leading zero bytes, a last byte of 0 is the unspecified address :: and 1 is the
  // loopback ::1.
  return !(zeroPrefix && (bytes[15] == 0 || bytes[15] == 1));
}

std::string IpAddress::ToString() const {
  char text[48];
  if (family == IpFamily::V4) {
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
  }
  std::string out;
  for (int i = 0; i < 16; i += 2) {
    // Groups lose their leading zeros but runs of zero groups are not shortened, so ::1 prints as
    // 0:0:0:0:0:0:0:1.
    std::snprintf(text, sizeof text, "%s%x", i ? ":" : "", LoadBe16(bytes.data() + i));
    out += text;
  }
  return out;
}

const char* DropReasonName(DropReason reason) {
  switch (reason) {
    case DropReason::kNone:
      return "accepted";
    case DropReason::kTruncated:
      return "truncated";
    case DropReason::kBadHeader:
      return "bad header";
    case DropReason::kFragment:
      return "fragment";
    case DropReason::kNotUnicast:
      return "not unicast";
    case DropReason::kUnsupported:
      return "unsupported";
  }
  return "?";
}

// Each length is checked before the bytes it covers are read, so the order of the tests matters.
// The IP branches fill in addresses and bounds, and the common part below works only within those
// bounds.
ParsedPacket ParsePacket(std::span<const std::uint8_t> packet) {
  ParsedPacket parsed;
  PacketInfo& info = parsed.info;
  const std::uint8_t* p = packet.data();
  if (packet.empty()) return Drop(DropReason::kTruncated);
  std::uint8_t protocol = 0;
  const int version = p[0] >> 4;
  if (version == 4) {
    if (packet.size() < kIpv4HeaderLength) return Drop(DropReason::kTruncated);
    // The low four bits count 32-bit words: 0x45 gives 20 bytes, 0x46 gives 24 with one word of
    // options.
    const std::size_t headerLength = std::size_t{p[0] & 0x0fu} * 4;
    const std::size_t total = LoadBe16(p + 2);
    if (headerLength < kIpv4HeaderLength || total < headerLength) {
      return Drop(DropReason::kBadHeader);
    }
    // Only a packet claiming more than the buffer holds is refused; surplus bytes are padding and
    // stay outside info.length.
    if (total > packet.size()) return Drop(DropReason::kTruncated);
    // The mask keeps the more-fragments bit and the 13-bit offset but not don't-fragment: 0x4000
    // passes, while 0x2000 (a first fragment) and 0x0001 (a later one) are dropped.
    if ((LoadBe16(p + 6) & 0x3fff) != 0) return Drop(DropReason::kFragment);
    info.family = IpFamily::V4;
    info.length = total;
    info.transportOffset = headerLength;
    protocol = p[9];
    info.source.address = IpAddress::FromBytes(IpFamily::V4, p + 12);
    info.destination.address = IpAddress::FromBytes(IpFamily::V4, p + 16);
  } else if (version == 6) {
    if (packet.size() < kIpv6HeaderLength) return Drop(DropReason::kTruncated);
    const std::size_t total = kIpv6HeaderLength + LoadBe16(p + 4);
    if (total > packet.size()) return Drop(DropReason::kTruncated);
    info.family = IpFamily::V6;
    info.length = total;
    info.transportOffset = kIpv6HeaderLength;
    protocol = p[6];
    // Extension headers are not walked. A fragment header gets its own reason here, and the others
    // fall through to kUnsupported.
    if (protocol == kProtoIpv6Fragment) return Drop(DropReason::kFragment);
    info.source.address = IpAddress::FromBytes(IpFamily::V6, p + 8);
    info.destination.address = IpAddress::FromBytes(IpFamily::V6, p + 24);
  } else {
    return Drop(DropReason::kBadHeader);
  }

  // This test precedes the address test, so ICMPv6 sent to a multicast group is reported as
  // unsupported, not as non-unicast.
  if (protocol != static_cast<std::uint8_t>(Transport::Tcp) &&
      protocol != static_cast<std::uint8_t>(Transport::Udp)) {
    return Drop(DropReason::kUnsupported);
  }
  if (!info.source.address.IsUnicast() || !info.destination.address.IsUnicast()) {
    return Drop(DropReason::kNotUnicast);
  }

  const std::uint8_t* t = p + info.transportOffset;
  // Measured from the IP length and not from the buffer, so padding can never pass for transport
  // bytes.
  const std::size_t available = info.length - info.transportOffset;
  info.transport = static_cast<Transport>(protocol);
  if (info.transport == Transport::Tcp) {
    if (available < kTcpHeaderLength) return Drop(DropReason::kTruncated);
    // The upper four bits count 32-bit words, so 0x50 means 20 bytes; larger values include TCP
    // options, which the payload offset skips.
    const std::size_t dataOffset = static_cast<std::size_t>(t[12] >> 4) * 4;
    if (dataOffset < kTcpHeaderLength) return Drop(DropReason::kBadHeader);
    if (dataOffset > available) return Drop(DropReason::kTruncated);
    info.payloadOffset = info.transportOffset + dataOffset;
    info.tcpSeq = LoadBe32(t + 4);
    info.tcpAck = LoadBe32(t + 8);
    info.tcpFlags = t[13];
  } else {
    if (available < kUdpHeaderLength) return Drop(DropReason::kTruncated);
    const std::size_t udpLength = LoadBe16(t + 4);
    // The UDP length must match exactly. With 28 bytes available, 28 passes, 30 is truncated and
    // 20 is a bad header.
    if (udpLength != available) {
      return Drop(udpLength > available ? DropReason::kTruncated : DropReason::kBadHeader);
    }
    info.payloadOffset = info.transportOffset + kUdpHeaderLength;
  }
  // TCP and UDP both start with the two ports, and either branch has made sure that at least 8
  // bytes are there.
  info.source.port = LoadBe16(t);
  info.destination.port = LoadBe16(t + 2);
  if (info.source.port == 0 || info.destination.port == 0) return Drop(DropReason::kBadHeader);
  return parsed;
}

bool TransportChecksumValid(std::span<const std::uint8_t> packet, const PacketInfo& info) {
  const std::size_t length = info.length - info.transportOffset;
  const auto segment = packet.subspan(info.transportOffset, length);
  if (info.transport == Transport::Udp) {
    const std::uint16_t stored = LoadBe16(segment.data() + 6);
    // Zero means no checksum for UDP over IPv4, but IPv6 requires one, so there it fails.
    if (stored == 0) return info.family == IpFamily::V4;
  }
  std::uint32_t sum = PseudoHeaderSum(info.source.address, info.destination.address,
                                      static_cast<std::uint8_t>(info.transport), length);
  sum = ChecksumAdd(segment, sum);
  // The stored checksum is part of the sum, so an intact segment adds up to 0xffff and its
  // complement is 0.
  return ChecksumFinish(sum) == 0;
}

void RewriteTcpEndpoints(std::span<std::uint8_t> packet, const PacketInfo& info,
                         const Endpoint& source, const Endpoint& destination, ChecksumField field) {
  std::uint8_t* p = packet.data();
  std::uint8_t* t = p + info.transportOffset;
  const std::size_t addressLength = info.source.address.size();
  // Source addresses start at byte 12 in IPv4 and byte 8 in IPv6, with the destination directly
  // behind.
  std::uint8_t* sourceField = p + (info.family == IpFamily::V4 ? 12 : 8);
  std::uint8_t* destinationField = sourceField + addressLength;

  // The deltas need the old bytes, so they are gathered before anything is overwritten. Addresses
  // and ports are kept apart because the checksums cover different sets: the IPv4 header checksum
  // sees only the addresses, a complete TCP checksum sees both. The info passed in is not updated
  // and still names the old endpoints.
  std::uint32_t addressDelta = 0;
  AddWordChanges({sourceField, addressLength}, source.address.view(), addressDelta);
  AddWordChanges({destinationField, addressLength}, destination.address.view(), addressDelta);
  std::uint32_t portDelta = 0;
  std::uint8_t ports[4];
  StoreBe16(ports, source.port);
  StoreBe16(ports + 2, destination.port);
  AddWordChanges({t, 4}, {ports, 4}, portDelta);

  std::copy_n(source.address.bytes.data(), addressLength, sourceField);
  std::copy_n(destination.address.bytes.data(), addressLength, destinationField);
  std::copy_n(ports, 4, t);
  if (info.family == IpFamily::V4) StoreBe16(p + 10, ApplyDelta(LoadBe16(p + 10), addressDelta));
  if (field == ChecksumField::kPartial) {
    // The field holds the pseudo-header sum, not complemented; the ports are summed later with
    // the rest of the segment, so only the addresses count.
    const auto partial = static_cast<std::uint16_t>(~LoadBe16(t + 16));
    // ApplyDelta expects and returns complemented values, so the plain sum is complemented on the
    // way in and again on the way out.
    StoreBe16(t + 16, static_cast<std::uint16_t>(~ApplyDelta(partial, addressDelta)));
    return;
  }
  // Fold each delta first so their sum cannot overflow.
  addressDelta = (addressDelta & 0xffff) + (addressDelta >> 16);
  portDelta = (portDelta & 0xffff) + (portDelta >> 16);
  StoreBe16(t + 16, ApplyDelta(LoadBe16(t + 16), addressDelta + portDelta));
}

std::vector<std::uint8_t> BuildTcpReset(const PacketInfo& offending) {
  // Answering a reset with a reset could make two ends reply to each other forever.
  if (offending.tcpFlags & tcp_flag::kRst) return {};
  std::uint32_t seq = 0;
  std::uint32_t ack = 0;
  std::uint8_t flags = tcp_flag::kRst;
  if (offending.tcpFlags & tcp_flag::kAck) {
    // A reset is believed only if its sequence number is the one the peer expects, which is what
    // it last acknowledged.
    seq = offending.tcpAck;
  } else {
    flags |= tcp_flag::kAck;
    // Without an acknowledgement to copy, the reset acknowledges all that the packet occupied:
    // payload plus one each for SYN and FIN. A bare SYN with sequence 1000 gets 1001; the unsigned
    // addition wraps as TCP sequence numbers do.
    ack = offending.tcpSeq + static_cast<std::uint32_t>(offending.payloadLength());
    if (offending.tcpFlags & tcp_flag::kSyn) ++ack;
    if (offending.tcpFlags & tcp_flag::kFin) ++ack;
  }
  return BuildTcpSegment(offending.destination, offending.source, flags, seq, ack);
}

std::vector<std::uint8_t> BuildTcpSegment(const Endpoint& source, const Endpoint& destination,
                                          std::uint8_t flags, std::uint32_t seq,
                                          std::uint32_t ack) {
  std::vector<std::uint8_t> out;
  AppendIpHeader(source.address, destination.address, static_cast<std::uint8_t>(Transport::Tcp),
                 kTcpHeaderLength, out);
  const std::size_t at = out.size();
  out.resize(at + kTcpHeaderLength, 0);
  std::uint8_t* t = out.data() + at;
  StoreBe16(t, source.port);
  StoreBe16(t + 2, destination.port);
  StoreBe32(t + 4, seq);
  StoreBe32(t + 8, ack);
  // The header length in 32-bit words sits in the upper four bits: five words, no options.
  t[12] = 5 << 4;
  t[13] = flags;
  std::uint32_t sum = PseudoHeaderSum(source.address, destination.address,
                                      static_cast<std::uint8_t>(Transport::Tcp), kTcpHeaderLength);
  StoreBe16(t + 16, ChecksumFinish(ChecksumAdd({t, kTcpHeaderLength}, sum)));
  return out;
}

void BuildUdpPacket(const Endpoint& source, const Endpoint& destination,
                    std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& out) {
  const std::size_t udpLength = kUdpHeaderLength + payload.size();
  // An oversized payload leaves `out` untouched. The largest that fits is 65507 bytes over IPv4
  // and 65527 over IPv6.
  if (udpLength > MaxTransportLength(source.address.family)) return;
  AppendIpHeader(source.address, destination.address, static_cast<std::uint8_t>(Transport::Udp),
                 udpLength, out);
  const std::size_t at = out.size();
  // Resizing may move the storage, so `payload` must not point into `out`.
  out.resize(at + udpLength);
  std::uint8_t* u = out.data() + at;
  StoreBe16(u, source.port);
  StoreBe16(u + 2, destination.port);
  StoreBe16(u + 4, static_cast<std::uint16_t>(udpLength));
  // The field must be zero while the sum is taken, since the checksum is computed as if it were.
  StoreBe16(u + 6, 0);
  std::copy(payload.begin(), payload.end(), u + kUdpHeaderLength);
  std::uint32_t sum = PseudoHeaderSum(source.address, destination.address,
                                      static_cast<std::uint8_t>(Transport::Udp), udpLength);
  std::uint16_t checksum = ChecksumFinish(ChecksumAdd({u, udpLength}, sum));
  if (checksum == 0) checksum = 0xffff;  // 0 would mean "no checksum"
  StoreBe16(u + 6, checksum);
}

std::vector<std::uint8_t> BuildPortUnreachable(std::span<const std::uint8_t> original,
                                               const PacketInfo& info) {
  std::vector<std::uint8_t> out;
  const bool v4 = info.family == IpFamily::V4;
  const std::size_t ipHeader = v4 ? kIpv4HeaderLength : kIpv6HeaderLength;
  // Leaves 576 - 20 - 8 = 548 quoted bytes for IPv4 and 1280 - 40 - 8 = 1232 for IPv6.
  const std::size_t limit = (v4 ? kIcmpv4Limit : kIcmpv6Limit) - ipHeader - kIcmpHeaderLength;
  // Bounding by info.length keeps link padding out of the quote, and by the buffer size keeps the
  // copy inside it.
  const std::size_t quoted = std::min({info.length, original.size(), limit});
  const std::size_t icmpLength = kIcmpHeaderLength + quoted;
  const IpAddress& source = info.destination.address;
  const IpAddress& destination = info.source.address;
  AppendIpHeader(source, destination, v4 ? kProtoIcmp : kProtoIcmpv6, icmpLength, out);
  const std::size_t at = out.size();
  out.resize(at + icmpLength, 0);
  std::uint8_t* m = out.data() + at;
  m[0] = v4 ? 3 : 1;  // destination unreachable
  m[1] = v4 ? 3 : 4;  // port unreachable
  std::copy_n(original.data(), quoted, m + kIcmpHeaderLength);
  // ICMPv6 checksums include the pseudo-header, while those of IPv4's ICMP cover only the message
  // itself.
  std::uint32_t sum = v4 ? 0 : PseudoHeaderSum(source, destination, kProtoIcmpv6, icmpLength);
  StoreBe16(m + 2, ChecksumFinish(ChecksumAdd({m, icmpLength}, sum)));
  return out;
}

}  // namespace tervane::tun
