// Downsampling a full six-hour traffic window (one sample a second, 21,600 samples) into the
// 300 buckets of a 900-unit-wide chart, as every repaint of the live traffic panel does. The ratio
// reported is its time against one plain pass over the samples, which shows what the bucketing
// adds to the walk it cannot avoid.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <cmath>

#include "sources/traffic/traffic_series.h"

namespace {

using tervane::app::TrafficSeries;

const TrafficSeries& fullWindow() {
  static const TrafficSeries series = [] {
    TrafficSeries out;
    const auto start = QDateTime::fromMSecsSinceEpoch(1'780'000'000'000);
    qint64 up = 0;
    qint64 down = 0;
    for (int second = 0; second < 6 * 3600; ++second) {
      up += 20'000 + static_cast<qint64>(15'000 * std::sin(second / 60.0));
      down += 900'000 + static_cast<qint64>(600'000 * std::cos(second / 90.0));
      out.add(start.addSecs(second), up, down);
    }
    return out;
  }();
  return series;
}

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
