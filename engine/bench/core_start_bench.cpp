// From StartBound to a ready core (both inbound ports accepting) with the real core program
// (Debian's v2ray here), stopping it again outside the measured time. Goal: under 1 s.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/core_state.h"

namespace {

void StartUntilReady(benchmark::State& state, const std::string& profile) {
  if (!std::filesystem::exists("/usr/bin/v2ray") && !std::filesystem::exists("/usr/bin/xray")) {
    state.SkipWithError("no core program installed");
    return;
  }
  tervane::CoreState core;
  for (auto _ : state) {
    auto started = core.StartBound(profile, "lo", 0);
    state.PauseTiming();
    if (!started.ok()) {
      state.SkipWithError(started.failure().text().c_str());
      break;
    }
    core.Stop();
    state.ResumeTiming();
  }
}

void BM_CoreStartDirect(benchmark::State& state) {
  StartUntilReady(state, R"({"mode":"direct","direction":"out","nodes":[]})");
}
BENCHMARK(BM_CoreStartDirect)->Unit(benchmark::kMillisecond)->Iterations(10);

// The "rule" document carries the mainland-China list twice: the core has more to read.
void BM_CoreStartRule(benchmark::State& state) {
  StartUntilReady(state, R"({"mode":"rule","direction":"out","selected":"a","nodes":[
    {"id":"a","name":"A","type":"trojan","server":"127.0.0.1","port":9,"password":"p"}]})");
}
BENCHMARK(BM_CoreStartRule)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
