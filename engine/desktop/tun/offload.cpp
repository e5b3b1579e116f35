/*
 * Translates between the 10 wire bytes of the virtio network header and PacketOffload, then checks
 * a decoded offload against the packet it came with. Decoding looks at the header alone, so its
 * offsets and sizes stay unproven until OffloadFits compares them with a parsed PacketInfo. None
 * of these functions keeps state.
 */
#include "desktop/tun/offload.h"

namespace tervane::tun {

namespace {

// The header's values, as virtio defines them.
constexpr std::uint8_t kFlagNeedsChecksum = 1;
constexpr std::uint8_t kFlagDataValid = 2;
constexpr std::uint8_t kKnownFlags = kFlagNeedsChecksum | kFlagDataValid;
constexpr std::uint8_t kGsoNone = 0;
constexpr std::uint8_t kGsoTcp4 = 1;
constexpr std::uint8_t kGsoTcp6 = 4;
constexpr std::uint8_t kGsoEcn = 0x80;

constexpr std::uint16_t kTcpChecksumOffset = 16;
constexpr std::uint16_t kUdpChecksumOffset = 6;

// Bytes are combined one by one, so neither the host's byte order nor alignment matters: 0xb4 0x05
// gives 0x05b4, or 1460.
std::uint16_t LoadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
void StoreLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

std::optional<PacketOffload> DecodeOffloadHeader(
    std::span<const std::uint8_t, kOffloadHeaderSize> header) {
  const std::uint8_t flags = header[0];
  const std::uint8_t kind = header[1];
  if ((flags & ~kKnownFlags) != 0) return std::nullopt;
  PacketOffload offload;
  offload.partialChecksum = (flags & kFlagNeedsChecksum) != 0;
  offload.checksumValid = (flags & kFlagDataValid) != 0;
  offload.ecn = (kind & kGsoEcn) != 0;
  switch (kind & ~kGsoEcn) {
    case kGsoNone:
      // The ECN bit only qualifies a TCP segmentation kind, so a header with that bit alone is
      // refused.
      if (offload.ecn) return std::nullopt;
      break;
    case kGsoTcp4:
      offload.segmentation = PacketOffload::Segmentation::kTcp4;
      break;
    case kGsoTcp6:
      offload.segmentation = PacketOffload::Segmentation::kTcp6;
      break;
    default:
      return std::nullopt;
  }
  offload.headerLength = LoadLe16(header.data() + 2);
  offload.segmentSize = LoadLe16(header.data() + 4);
  offload.checksumStart = LoadLe16(header.data() + 6);
  offload.checksumOffset = LoadLe16(header.data() + 8);
  return offload;
}

void EncodeOffloadHeader(const PacketOffload& offload,
                         std::span<std::uint8_t, kOffloadHeaderSize> out) {
  std::uint8_t flags = 0;
  if (offload.partialChecksum) flags |= kFlagNeedsChecksum;
  if (offload.checksumValid) flags |= kFlagDataValid;
  std::uint8_t kind = kGsoNone;
  if (offload.segmentation == PacketOffload::Segmentation::kTcp4) kind = kGsoTcp4;
  if (offload.segmentation == PacketOffload::Segmentation::kTcp6) kind = kGsoTcp6;
  // ECN is dropped when there is no segmentation, which keeps the output acceptable to
  // DecodeOffloadHeader.
  if (offload.ecn && kind != kGsoNone) kind |= kGsoEcn;
  out[0] = flags;
  out[1] = kind;
  StoreLe16(out.data() + 2, offload.headerLength);
  StoreLe16(out.data() + 4, offload.segmentSize);
  StoreLe16(out.data() + 6, offload.checksumStart);
  StoreLe16(out.data() + 8, offload.checksumOffset);
}

// The packet must already have been accepted by ParsePacket, since its transport and offsets are
// taken as given.
bool OffloadFits(const PacketOffload& offload, const PacketInfo& info) {
  if (offload.partialChecksum) {
    const std::uint16_t field =
        info.transport == Transport::Tcp ? kTcpChecksumOffset : kUdpChecksumOffset;
    // For TCP behind a 20-byte IPv4 header this demands start 20 and offset 16; for UDP, start 20
    // and offset 6.
    if (offload.checksumStart != info.transportOffset || offload.checksumOffset != field) {
      return false;
    }
  }
  switch (offload.segmentation) {
    case PacketOffload::Segmentation::kNone:
      return true;
    case PacketOffload::Segmentation::kTcp4:
    case PacketOffload::Segmentation::kTcp6: {
      const IpFamily family =
          offload.segmentation == PacketOffload::Segmentation::kTcp4 ? IpFamily::V4 : IpFamily::V6;
      // A zero segment size could not divide a payload, and the header length may not reach past
      // the packet's own end.
      return info.transport == Transport::Tcp && info.family == family &&
             offload.segmentSize != 0 && offload.headerLength <= info.length;
    }
  }
  return false;
}

}  // namespace tervane::tun
