// SOCKS5 (RFC 1928) messages of a client without authentication: the greeting, CONNECT and
// UDP ASSOCIATE requests, the server's replies and the UDP relay header. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/tun/packet.h"

namespace tervane::tun::socks5 {

enum class Command : std::uint8_t { kConnect = 1, kUdpAssociate = 3 };

// Version 5, one method: "no authentication required".
inline constexpr std::uint8_t kGreeting[3] = {0x05, 0x01, 0x00};
inline constexpr std::size_t kMethodReplyLength = 2;

// True when the two-byte method selection accepts "no authentication".
bool MethodAccepted(std::span<const std::uint8_t> reply);

std::vector<std::uint8_t> BuildRequest(Command command, const Endpoint& target);

// A reply is read in two steps: its first five bytes tell its full length.
inline constexpr std::size_t kReplyPrefixLength = 5;
// The full length of a reply from its first five bytes; 0 when they cannot start a valid reply.
std::size_t ReplyLength(std::span<const std::uint8_t> prefix);

struct Reply {
  std::uint8_t code = 0xff;       // 0 is "succeeded"
  std::optional<Endpoint> bound;  // empty when the server named a host instead of an address
};
// Decodes a complete reply (ReplyLength bytes).
std::optional<Reply> ParseReply(std::span<const std::uint8_t> reply);

// The server's reply code as text, for failure messages.
std::string ReplyCodeText(std::uint8_t code);

// The UDP relay header for a datagram to `target` (no fragmentation), appended to `out`.
void AppendUdpHeader(const Endpoint& target, std::vector<std::uint8_t>& out);
inline constexpr std::size_t kMaxUdpHeaderLength = 4 + 16 + 2;

struct UdpDatagram {
  Endpoint source;
  std::span<const std::uint8_t> payload;
};
// Decodes a datagram from the relay; empty for fragments, host names and malformed headers.
std::optional<UdpDatagram> ParseUdpDatagram(std::span<const std::uint8_t> datagram);

}  // namespace tervane::tun::socks5
