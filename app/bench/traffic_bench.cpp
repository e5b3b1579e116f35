// Downsampling a full six-hour traffic window (one sample a second, 21,600 samples) into the
// 300 buckets of a 900-unit-wide chart, as every repaint of the live traffic panel does. The ratio
// reported is its time against one plain pass over the samples, which shows what the bucketing
// adds to the walk it cannot avoid.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <cmath>

#include "full_window_series.h"
#include "sources/traffic/traffic_series.h"

namespace {

using tervane::app::TrafficSeries;

using tervane::app::bench::fullWindow;

void BM_Downsample21600Into300(benchmark::State& state) {
  const auto& series = fullWindow();
  for (auto _ : state) {
    auto points = series.downsample(300);
    benchmark::DoNotOptimize(points);
    if (points.size() != 300) state.SkipWithError("wrong point count");
  }
  state.counters["samples"] = static_cast<double>(series.samples().size());
}
BENCHMARK(BM_Downsample21600Into300)->Unit(benchmark::kMicrosecond);

void BM_WalkSamplesOnly(benchmark::State& state) {
  const auto& series = fullWindow();
  for (auto _ : state) {
    double largest = 0;
    for (const auto& sample : series.samples()) largest = std::max(largest, sample.down);
    benchmark::DoNotOptimize(largest);
  }
}
BENCHMARK(BM_WalkSamplesOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
