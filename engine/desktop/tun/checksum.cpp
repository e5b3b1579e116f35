#include "desktop/tun/checksum.h"

#include <cstring>

namespace tervane::tun {

std::uint32_t ChecksumAdd(std::span<const std::uint8_t> bytes, std::uint32_t sum) {
  // Sums 32-bit big-endian chunks into a 64-bit accumulator; the one's-complement sum is
  // independent of the word size once folded.
  std::uint64_t acc = sum;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  while (n >= 4) {
    acc += LoadBe32(p);
    p += 4;
    n -= 4;
  }
  if (n >= 2) {
    acc += LoadBe16(p);
    p += 2;
    n -= 2;
  }
  if (n == 1) acc += std::uint32_t{p[0]} << 8;
  while (acc >> 32) acc = (acc & 0xffffffffu) + (acc >> 32);
  // Fold to 16 bits twice so the value stays small enough to add more words to.
  acc = (acc & 0xffff) + (acc >> 16);
  acc = (acc & 0xffff) + (acc >> 16);
  return static_cast<std::uint32_t>(acc);
}

std::uint16_t ChecksumFinish(std::uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

}  // namespace tervane::tun
