// Painting the page drawings at the sizes the accelerate page gives them, each into its own
// premultiplied image as Qt Quick's software renderer does for painted items: geometry, clearing
// and painting per frame. The last benchmark is one frame of every drawing together, which must
// stay well under a frame's budget (2 ms). The chart draws a full six-hour series.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "full_window_series.h"
#include "sources/traffic/traffic_series.h"
#include "ui/drawings/journey_stream_drawing.h"
#include "ui/drawings/portal_drawings.h"
#include "ui/drawings/speed_gauge_drawing.h"
#include "ui/drawings/traffic_chart_drawing.h"

namespace {

using namespace tervane::app;

const QColor kBlue(0x38, 0x69, 0xED);
const QColor kTeal(0x32, 0xA9, 0xB5);
const TrafficChartColors kChartColors{kBlue, kTeal, QColor(0xE6, 0xEB, 0xF4),
                                      QColor(0x75, 0x83, 0x9B)};

using tervane::app::bench::fullWindow;

// One painted item's frame: clear its image and paint.
template <typename Paint>
void frame(QImage& image, Paint paint) {
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paint(painter);
}

QImage imageOf(int width, int height) {
  return QImage(width, height, QImage::Format_ARGB32_Premultiplied);
}

// Advances a phase by one 60 Hz frame of a cycle of `seconds`.
double nextPhase(double& phase, double seconds) {
  phase += 1.0 / (60 * seconds);
  return phase;
}

struct PageImages {
  QImage orbit = imageOf(226, 184);
  QImage pulse = imageOf(184, 184);
  QImage exhaust = imageOf(174, 174);
  QImage ring = imageOf(184, 184);
  QImage chart = imageOf(390, 92);
  QImage upStream = imageOf(22, 42);
  QImage downStream = imageOf(22, 42);
};

void paintOrbitFrame(QImage& image) {
  frame(image, [&](QPainter& p) { paintOrbit(p, orbitGeometry(image.size(), true, kBlue)); });
}

void paintPulseFrame(QImage& image, double phase) {
  frame(image, [&](QPainter& p) { paintPulse(p, pulseGeometry(image.size(), phase, kBlue)); });
}

void paintExhaustFrame(QImage& image, double phase) {
  frame(image, [&](QPainter& p) { paintExhaust(p, exhaustGeometry(image.size(), phase)); });
}

void paintRingFrame(QImage& image, double phase) {
  frame(image, [&](QPainter& p) {
    paintProgressRing(p, progressRingGeometry(image.size(), phase, kBlue));
  });
}

void paintChartFrame(QImage& image) {
  frame(image, [&](QPainter& p) {
    paintTrafficChart(p, trafficChartGeometry(image.size(), &fullWindow(), kChartColors));
  });
}

void paintStreamFrame(QImage& image, double phase, bool upward) {
  frame(image, [&](QPainter& p) {
    paintJourneyStream(p, journeyStreamGeometry(image.size(), phase, upward, kBlue));
  });
}

void BM_Orbit226x184(benchmark::State& state) {
  QImage image = imageOf(226, 184);
  for (auto _ : state) paintOrbitFrame(image);
}
BENCHMARK(BM_Orbit226x184)->Unit(benchmark::kMicrosecond);

void BM_Pulse184(benchmark::State& state) {
  QImage image = imageOf(184, 184);
  double phase = 0.25;
  for (auto _ : state) paintPulseFrame(image, nextPhase(phase, 2.2));
}
BENCHMARK(BM_Pulse184)->Unit(benchmark::kMicrosecond);

void BM_Exhaust174(benchmark::State& state) {
  QImage image = imageOf(174, 174);
  double phase = 0.2;
  for (auto _ : state) paintExhaustFrame(image, nextPhase(phase, 0.9));
}
BENCHMARK(BM_Exhaust174)->Unit(benchmark::kMicrosecond);

void BM_ProgressRing184(benchmark::State& state) {
  QImage image = imageOf(184, 184);
  double phase = 0;
  for (auto _ : state) paintRingFrame(image, nextPhase(phase, 1.2));
}
BENCHMARK(BM_ProgressRing184)->Unit(benchmark::kMicrosecond);

void BM_TrafficChart390x92FullWindow(benchmark::State& state) {
  QImage image = imageOf(390, 92);
  fullWindow();
  for (auto _ : state) paintChartFrame(image);
  state.counters["samples"] = static_cast<double>(fullWindow().samples().size());
}
BENCHMARK(BM_TrafficChart390x92FullWindow)->Unit(benchmark::kMicrosecond);

void BM_TwoJourneyStreams22x42(benchmark::State& state) {
  QImage up = imageOf(22, 42);
  QImage down = imageOf(22, 42);
  double phase = 0;
  for (auto _ : state) {
    nextPhase(phase, 1.6);
    paintStreamFrame(up, phase, true);
    paintStreamFrame(down, phase, false);
  }
}
BENCHMARK(BM_TwoJourneyStreams22x42)->Unit(benchmark::kMicrosecond);

// Every drawing of the page in one frame: more than the page ever shows at once (the pulse and
// the exhaust exclude each other).
void BM_WholePageFrame(benchmark::State& state) {
  PageImages images;
  fullWindow();
  double phase = 0;
  for (auto _ : state) {
    nextPhase(phase, 1);
    paintOrbitFrame(images.orbit);
    paintPulseFrame(images.pulse, phase);
    paintExhaustFrame(images.exhaust, phase);
    paintRingFrame(images.ring, phase);
    paintChartFrame(images.chart);
    paintStreamFrame(images.upStream, phase, true);
    paintStreamFrame(images.downStream, phase, false);
  }
}
BENCHMARK(BM_WholePageFrame)->Unit(benchmark::kMicrosecond);

// The speed gauge as a run moves its needle: one 30 fps step of the needle per frame across the
// 100 scale and into the 300 one, at the page's width and the tall window's height.
void BM_SpeedGauge390x250Moving(benchmark::State& state) {
  QImage image = imageOf(390, 250);
  const SpeedGaugeColors colors{QColor(0xE6, 0xEB, 0xF4), kBlue, QColor(0x17, 0x27, 0x44),
                                QColor(0x75, 0x83, 0x9B)};
  double value = 0;
  for (auto _ : state) {
    value = std::fmod(value + 3.7, 180);
    frame(image, [&](QPainter& p) {
      paintSpeedGauge(p, speedGaugeGeometry(image.size(), value, colors));
    });
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_SpeedGauge390x250Moving)->Unit(benchmark::kMicrosecond);

}  // namespace

// The chart's labels need fonts, so a GUI application (offscreen unless a platform is chosen).
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
