// Fuzz target for what the forwarder reads from outside: IP packets from the TUN (and the name
// queries it answers itself) and SOCKS5 replies and UDP datagrams from "socks-in". Accepted packets
// are also rewritten and answered, so the offsets the parser reports are exercised.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "desktop/tun/dns_answer.h"
#include "desktop/tun/offload.h"
#include "desktop/tun/packet.h"
#include "desktop/tun/socks5.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tervane::tun;
  const std::span<const std::uint8_t> input(data, size);
  const ParsedPacket parsed = ParsePacket(input);
  if (parsed.ok()) {
    const PacketInfo& info = parsed.info;
    std::vector<std::uint8_t> copy(data, data + size);
    (void)TransportChecksumValid(copy, info);
    if (info.transport == Transport::Tcp) {
      Endpoint peer = info.destination;
      peer.port = 4242;
      RewriteTcpEndpoints(copy, info, peer, info.source);
      if (!ParsePacket(copy).ok()) __builtin_trap();  // a rewrite must keep the packet valid
      RewriteTcpEndpoints(copy, info, info.source, peer, ChecksumField::kPartial);
      (void)BuildTcpReset(info);
    } else {
      (void)BuildPortUnreachable(input, info);
      std::vector<std::uint8_t> reply;
      BuildUdpPacket(info.destination, info.source, input.subspan(info.payloadOffset), reply);
    }
  }
  if (size >= kOffloadHeaderSize) {
    const auto offload = DecodeOffloadHeader(input.first<kOffloadHeaderSize>());
    if (offload && parsed.ok()) (void)OffloadFits(*offload, parsed.info);
  }
  // An answer repeats the query's header and question, never more.
  const std::vector<std::uint8_t> answer = EmptyAaaaAnswer(input);
  if (!answer.empty() && (answer.size() > size || (answer[2] & 0x80) == 0)) __builtin_trap();
  (void)socks5::ParseUdpDatagram(input);
  if (size >= socks5::kReplyPrefixLength && socks5::ReplyLength(input) == size) {
    (void)socks5::ParseReply(input);
  }
  return 0;
}
