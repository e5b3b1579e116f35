// The forwarder's per-packet work: parsing, NAT lookup and in-place rewriting of a full-size TCP
// segment. "Rewrite" updates the checksums incrementally; "FullChecksum" recomputes the TCP
// checksum over the whole segment as a reference, so their ratio shows what the incremental
// update saves. Read ratios between these, not bare times.
#include <benchmark/benchmark.h>

#include <vector>

#include "desktop/tun/checksum.h"
#include "desktop/tun/nat_table.h"
#include "desktop/tun/packet.h"

namespace tervane::tun {
namespace {

std::vector<std::uint8_t> FullSegment(IpFamily family) {
  const bool v4 = family == IpFamily::V4;
  const IpAddress app =
      v4 ? IpAddress::V4(198, 18, 0, 1)
         : IpAddress::V6({0xfd, 0xfe, 0x74, 0x65, 0x72, 0x76, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  const IpAddress remote =
      v4 ? IpAddress::V4(93, 184, 216, 34)
         : IpAddress::V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80});
  auto packet = BuildTcpSegment({app, 40000}, {remote, 443}, tcp_flag::kAck, 1, 1);
  // Grown to a full 1500-byte packet; the checksum does not matter for timing.
  const std::size_t ip = v4 ? 20 : 40;
  packet.resize(1500, 0x5a);
  if (v4) {
    packet[2] = 1500 >> 8;
    packet[3] = 1500 & 0xff;
  } else {
    packet[4] = (1500 - ip) >> 8;
    packet[5] = (1500 - ip) & 0xff;
  }
  return packet;
}

void Parse(benchmark::State& state, IpFamily family) {
  const auto packet = FullSegment(family);
  for (auto _ : state) benchmark::DoNotOptimize(ParsePacket(packet));
  state.SetItemsProcessed(state.iterations());
}

void Rewrite(benchmark::State& state, IpFamily family) {
  auto packet = FullSegment(family);
  const auto info = ParsePacket(packet).info;
  Endpoint a = info.source;
  Endpoint b = info.destination;
  for (auto _ : state) {
    RewriteTcpEndpoints(packet, info, b, a);
    benchmark::DoNotOptimize(packet.data());
    std::swap(a, b);
  }
  state.SetItemsProcessed(state.iterations());
}

void FullChecksum(benchmark::State& state, IpFamily family) {
  auto packet = FullSegment(family);
  const auto info = ParsePacket(packet).info;
  for (auto _ : state) {
    std::uint32_t sum = ChecksumAdd(info.source.address.view());
    sum = ChecksumAdd(info.destination.address.view(), sum);
    sum = ChecksumAdd({packet.data() + info.transportOffset, info.length - info.transportOffset},
                      sum + 6 + static_cast<std::uint32_t>(info.length - info.transportOffset));
    benchmark::DoNotOptimize(ChecksumFinish(sum));
  }
  state.SetItemsProcessed(state.iterations());
}

// The whole per-packet path of a forwarded TCP segment: parse, NAT lookup, rewrite.
void ParseLookupRewrite(benchmark::State& state) {
  auto packet = FullSegment(IpFamily::V4);
  NatTable nat;
  const auto now = NatTable::Clock::now();
  // A table with a realistic population.
  for (std::uint16_t i = 0; i < 1000; ++i) {
    nat.Outbound({{IpAddress::V4(198, 18, 0, 1), static_cast<std::uint16_t>(20000 + i)},
                  {IpAddress::V4(10, 0, 0, 1), 443}},
                 true, now);
  }
  const auto first = ParsePacket(packet).info;
  nat.Outbound({first.source, first.destination}, true, now);
  const Endpoint listener{IpAddress::V4(198, 18, 0, 1), 33333};
  for (auto _ : state) {
    auto parsed = ParsePacket(packet);
    const auto port = nat.Outbound({parsed.info.source, parsed.info.destination}, false, now);
    RewriteTcpEndpoints(packet, parsed.info, {IpAddress::V4(198, 18, 0, 254), *port}, listener);
    // Rewrite back so the next round finds the same flow.
    RewriteTcpEndpoints(packet, ParsePacket(packet).info, first.source, first.destination);
    benchmark::DoNotOptimize(packet.data());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(Parse, v4, IpFamily::V4);
BENCHMARK_CAPTURE(Parse, v6, IpFamily::V6);
BENCHMARK_CAPTURE(Rewrite, v4, IpFamily::V4);
BENCHMARK_CAPTURE(Rewrite, v6, IpFamily::V6);
BENCHMARK_CAPTURE(FullChecksum, v4, IpFamily::V4);
BENCHMARK_CAPTURE(FullChecksum, v6, IpFamily::V6);
BENCHMARK(ParseLookupRewrite);

}  // namespace
}  // namespace tervane::tun
