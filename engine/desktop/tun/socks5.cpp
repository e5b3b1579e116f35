/*
 * Encodes and decodes SOCKS5 messages in memory, without any socket work. CONNECT replies and UDP
 * relay headers both carry three leading bytes and then the same address field, so one set of
 * helpers measures, writes and decodes that field for both. The length has to be established
 * before the address is decoded, because the decoder does no bounds checks.
 */
#include "desktop/tun/socks5.h"

#include <algorithm>

#include "desktop/tun/checksum.h"

namespace tervane::tun::socks5 {

namespace {

constexpr std::uint8_t kVersion = 0x05;
constexpr std::uint8_t kAtypIpv4 = 0x01;
constexpr std::uint8_t kAtypDomain = 0x03;
constexpr std::uint8_t kAtypIpv6 = 0x04;

void AppendAddress(const Endpoint& target, std::vector<std::uint8_t>& out) {
  out.push_back(target.address.family == IpFamily::V4 ? kAtypIpv4 : kAtypIpv6);
  const auto bytes = target.address.view();
  out.insert(out.end(), bytes.begin(), bytes.end());
  // High byte first: port 443 goes out as 0x01 0xBB.
  out.push_back(static_cast<std::uint8_t>(target.port >> 8));
  out.push_back(static_cast<std::uint8_t>(target.port));
}

// The length of an address field (ATYP through port) starting at `atyp`, or 0 if unknown.
std::size_t AddressFieldLength(std::uint8_t atyp, std::uint8_t firstAddressByte) {
  switch (atyp) {
    case kAtypIpv4:
      return 1 + 4 + 2;
    case kAtypIpv6:
      return 1 + 16 + 2;
    case kAtypDomain:
      // Type, length byte, name and port: an 11-byte name makes a field of 15 bytes. This is the
      // one case that needs the byte after the type.
      return 1 + 1 + std::size_t{firstAddressByte} + 2;
    default:
      return 0;
  }
}

// Decodes ATYP, address and port at `p` (already length-checked); empty for host names.
std::optional<Endpoint> DecodeAddress(const std::uint8_t* p) {
  if (p[0] != kAtypIpv4 && p[0] != kAtypIpv6) return std::nullopt;
  const IpFamily family = p[0] == kAtypIpv4 ? IpFamily::V4 : IpFamily::V6;
  Endpoint endpoint;
  endpoint.address = IpAddress::FromBytes(family, p + 1);
  // The port follows the address, at p + 5 for IPv4 and p + 17 for IPv6.
  endpoint.port = LoadBe16(p + 1 + endpoint.address.size());
  return endpoint;
}

}  // namespace

bool MethodAccepted(std::span<const std::uint8_t> reply) {
  return reply.size() == kMethodReplyLength && reply[0] == kVersion && reply[1] == 0x00;
}

std::vector<std::uint8_t> BuildRequest(Command command, const Endpoint& target) {
  std::vector<std::uint8_t> out{kVersion, static_cast<std::uint8_t>(command), 0x00};
  AppendAddress(target, out);
  return out;
}

std::size_t ReplyLength(std::span<const std::uint8_t> prefix) {
  if (prefix.size() < kReplyPrefixLength || prefix[0] != kVersion || prefix[2] != 0) return 0;
  const std::size_t field = AddressFieldLength(prefix[3], prefix[4]);
  // The 3 covers version, code and the reserved byte: 10 bytes in all for IPv4, 22 for IPv6.
  return field == 0 ? 0 : 3 + field;
}

std::optional<Reply> ParseReply(std::span<const std::uint8_t> reply) {
  const std::size_t length = ReplyLength(reply);
  // The exact match also guarantees that the address bytes read below are present.
  if (length == 0 || reply.size() != length) return std::nullopt;
  Reply out;
  out.code = reply[1];
  // A host name leaves this empty, yet the reply still counts as parsed.
  out.bound = DecodeAddress(reply.data() + 3);
  return out;
}

std::string ReplyCodeText(std::uint8_t code) {
  switch (code) {
    case 0x01:
      return "general SOCKS server failure";
    case 0x02:
      return "connection not allowed by ruleset";
    case 0x03:
      return "network unreachable";
    case 0x04:
      return "host unreachable";
    case 0x05:
      return "connection refused";
    case 0x06:
      return "TTL expired";
    case 0x07:
      return "command not supported";
    case 0x08:
      return "address type not supported";
    default:
      return "SOCKS reply code " + std::to_string(code);
  }
}

void AppendUdpHeader(const Endpoint& target, std::vector<std::uint8_t>& out) {
  out.insert(out.end(), {0x00, 0x00, 0x00});
  AppendAddress(target, out);
}

std::optional<UdpDatagram> ParseUdpDatagram(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < 5 || datagram[0] != 0 || datagram[1] != 0 || datagram[2] != 0) {
    return std::nullopt;
  }
  const std::size_t field = AddressFieldLength(datagram[3], datagram[4]);
  // Unlike a reply, a datagram may be longer than its header, since the rest is payload; an empty
  // payload is accepted.
  if (field == 0 || datagram.size() < 3 + field) return std::nullopt;
  auto source = DecodeAddress(datagram.data() + 3);
  if (!source) return std::nullopt;
  // The payload is a view into the caller's bytes, so it is valid only as long as they are.
  return UdpDatagram{*source, datagram.subspan(3 + field)};
}

}  // namespace tervane::tun::socks5
