// Offloads of the Linux TUN device. With them the kernel hands the forwarder whole TCP segments
// of up to 64 KiB (to be cut to the MTU by whoever sends them on) and packets whose transport
// checksum is left to the device; packets written back may be just as large. A bulk transfer then
// needs some forty times fewer device reads and writes. Each packet travels behind a small header
// saying which of these applies: the virtio network header (10 bytes, little-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "desktop/tun/packet.h"

namespace tervane::tun {

inline constexpr std::size_t kOffloadHeaderSize = 10;

struct PacketOffload {
  enum class Segmentation : std::uint8_t { kNone, kTcp4, kTcp6 };
  Segmentation segmentation = Segmentation::kNone;
  bool ecn = false;                 // the segments carry ECN's congestion-window-reduced flag
  bool partialChecksum = false;     // the transport checksum field holds only the pseudo-header sum
  bool checksumValid = false;       // the transport checksum was already verified
  std::uint16_t headerLength = 0;   // bytes at the front the receiver may keep together
  std::uint16_t segmentSize = 0;    // payload bytes per segment
  std::uint16_t checksumStart = 0;  // where the checksummed bytes begin
  std::uint16_t checksumOffset = 0;  // where the checksum goes, counted from checksumStart
  bool operator==(const PacketOffload&) const = default;
};

// Empty for a header this forwarder never asks for (UDP segmentation, unknown kinds or flags).
std::optional<PacketOffload> DecodeOffloadHeader(std::span<const std::uint8_t, kOffloadHeaderSize>);
void EncodeOffloadHeader(const PacketOffload& offload,
                         std::span<std::uint8_t, kOffloadHeaderSize> out);

// True when the offload agrees with the parsed packet: a partial checksum sits in the TCP or UDP
// checksum field of this packet, and segmentation applies only to TCP of the packet's family.
// The forwarder relies on that agreement when it rewrites the packet, and drops what lacks it.
bool OffloadFits(const PacketOffload& offload, const PacketInfo& info);

}  // namespace tervane::tun
