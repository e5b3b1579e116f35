// Two uses. Without arguments: Google Benchmark of the NAT table (lookups on a populated table and
// connection churn). With "--serve-tun SOCKS_PORT": opens the TUN adapter in the current network
// namespace, runs the forwarder to 127.0.0.1:SOCKS_PORT, prints "ready" and its pid, and on SIGTERM
// or SIGINT stops and prints its CPU time and peak RSS (TUN_FORWARDER_IDLE_POLL_US sets the event
// loop's longest idle poll, to compare). tun_throughput.sh drives that mode inside
// network namespaces.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "common/traffic_counters.h"
#include "desktop/tun/device.h"
#include "desktop/tun/forwarder.h"
#include "desktop/tun/nat_table.h"

namespace tervane::tun {
namespace {

// Flows differ for i below 2^24, because the low 24 bits of i become the last three bytes of the
// destination. The source port stays within 1024 to 61023. For example, i = 70000 gives port 11024
// and destination 10.1.17.112.
NatFlow Flow(std::uint32_t i) {
  return {{IpAddress::V4(198, 18, 0, 1), static_cast<std::uint16_t>(1024 + i % 60000)},
          {IpAddress::V4(10, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                         static_cast<std::uint8_t>(i)),
           443}};
}

void NatLookup(benchmark::State& state) {
  NatTable nat;
  const auto now = NatTable::Clock::now();
  const auto entries = static_cast<std::uint32_t>(state.range(0));
  // The table is filled before the timed loop, so the measured lookups go to flows that were
  // already entered here.
  for (std::uint32_t i = 0; i < entries; ++i) nat.Outbound(Flow(i), true, now);
  std::uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(nat.Outbound(Flow(i), false, now));
    if (++i == entries) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NatLookup)->Arg(100)->Arg(1000)->Arg(16000);

// Each round takes a new flow through its whole life: entered, accepted and closed. The time is
// simulated by advancing now 10 ms a round, so entries age without any waiting. A sweep runs every
// 1024 rounds, which is 10.24 simulated seconds, and its cost is part of the measured time.
void NatChurn(benchmark::State& state) {
  NatTable nat;
  auto now = NatTable::Clock::now();
  std::uint32_t i = 0;
  for (auto _ : state) {
    const auto port = nat.Outbound(Flow(i++), true, now);
    nat.Accepted(IpFamily::V4, *port, now);
    nat.Closed(IpFamily::V4, *port, now);
    now += std::chrono::milliseconds(10);
    if (i % 1024 == 0) nat.Sweep(now);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NatChurn);

// A signal handler may portably write only a few kinds of object, and volatile sig_atomic_t is
// one. The handler just sets it; the loop in Serve does the real work of stopping.
volatile sig_atomic_t stopRequested = 0;
void OnSignal(int) {
  stopRequested = 1;
}

long PeakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The number starts after the six characters of the prefix. strtol skips the blanks and stops
    // at the unit, so "VmHWM:   5120 kB" gives 5120. Without such a line the result is -1.
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

int Serve(std::uint16_t socksPort) {
  auto device = OpenTun(kAdapterName, kAdapterMtu);
  if (!device.ok()) {
    std::fprintf(stderr, "%s\n", device.failure().text().c_str());
    return 1;
  }
  TrafficCounters counters;
  ForwarderSettings settings;
  // For comparisons: the event loop's longest idle poll in microseconds (0: none).
  if (const char* poll = std::getenv("TUN_FORWARDER_IDLE_POLL_US")) {
    settings.idlePoll = std::chrono::microseconds(std::strtol(poll, nullptr, 10));
  }
  Forwarder forwarder(device.value(), socksPort, counters, settings);
  if (auto fault = forwarder.Start()) {
    std::fprintf(stderr, "%s\n", fault->text().c_str());
    return 1;
  }
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  std::printf("ready %d\n", static_cast<int>(::getpid()));
  std::fflush(stdout);
  while (!stopRequested) ::usleep(50 * 1000);
  forwarder.Stop();
  device.value()->Close();
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("cpu_seconds %.3f peak_rss_kib %ld up %llu down %llu\n", cpu, PeakRssKiB(),
              static_cast<unsigned long long>(counters.up.load()),
              static_cast<unsigned long long>(counters.down.load()));
  return 0;
}

}  // namespace
}  // namespace tervane::tun

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--serve-tun") == 0) {
    return tervane::tun::Serve(static_cast<std::uint16_t>(std::atoi(argv[2])));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
