/*
 * Checks the geometry, painting and animation timing of the app's custom drawings. Most tests call
 * a pure geometry function with a box size and a phase or a traffic series, then compare the
 * numbers it returns with values worked out by hand. Two tests go on to paint that geometry into a
 * transparent image and read pixels back, which ties the paint functions to the same numbers. The
 * stepper tests cover the clock that supplies the phases: first its arithmetic, then one stepper
 * moved by hand, then several running on real ticks.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

#include "sources/traffic/traffic_series.h"
#include "support/run_task.h"
#include "ui/drawings/drawing_items.h"
#include "ui/drawings/journey_stream_drawing.h"
#include "ui/drawings/portal_drawings.h"
#include "ui/drawings/stepped_phase.h"
#include "ui/drawings/traffic_chart_drawing.h"

namespace tervane::app {
namespace {

// Tolerance for values that come out of floating-point arithmetic. Expected values typed with six
// decimals need a wider one, as in the particle test.
constexpr double kEps = 1e-6;
const QColor kBlue(0x38, 0x69, 0xED);
const QColor kTeal(0x32, 0xA9, 0xB5);
// The order of the colours matters: the line tests expect the first one on the download line and
// the second one on the upload line.
const TrafficChartColors kChartColors{kBlue, kTeal, QColor(0xE6, 0xEB, 0xF4),
                                      QColor(0x75, 0x83, 0x9B)};

// Compares the coordinates separately, so a failure shows which axis is off. The text in what
// names the case inside a loop.
void expectPoint(QPointF actual, QPointF expected, const std::string& what) {
  EXPECT_NEAR(actual.x(), expected.x(), kEps) << what;
  EXPECT_NEAR(actual.y(), expected.y(), kEps) << what;
}

// A series with one poll per entry: seconds after the start and the cumulative counters.
struct Poll {
  int second;
  qint64 up;
  qint64 down;
};

// The start is a fixed instant, so two series built from the same polls compare equal and a test
// can add later polls relative to the same start. Counters are running totals: 0 then 2048 one
// second later means a rate of 2048 bytes a second.
TrafficSeries seriesOf(const std::vector<Poll>& polls) {
  const auto start = QDateTime::fromMSecsSinceEpoch(1'780'000'000'000);
  TrafficSeries series;
  for (const auto& poll : polls) series.add(start.addSecs(poll.second), poll.up, poll.down);
  return series;
}

// A new QImage holds undefined pixels. The fill makes each one fully transparent, so that any
// alpha above 0 later means something was painted there.
QImage blankImage(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

TEST(OrbitDrawing, RingsAndSparklesFollowTheConnection) {
  struct Case {
    bool connected;
    double ringOpacity[3];
    double sparkleOpacity;
  };
  // Connected or not, the opacity falls by 0.035 from one ring to the next; being connected raises
  // all three rings by 0.09.
  const Case cases[] = {{true, {0.21, 0.175, 0.14}, 0.55}, {false, {0.12, 0.085, 0.05}, 0.25}};
  // Centred horizontally, at 78 % of 184.
  const QPointF centre(113, 143.52);
  const double widths[] = {140, 178, 216};
  const double heights[] = {34, 51, 68};
  const double lineWidths[] = {1.8, 1, 1};
  // The places scale with the box of 226 × 184: 0.15 and 0.32 of it give (33.9, 58.88), 0.85 and
  // 0.23 give (192.1, 42.32), 0.88 and 0.6 give (198.88, 110.4).
  const QPointF sparkles[] = {{33.9, 58.88}, {192.1, 42.32}, {198.88, 110.4}};
  for (const auto& c : cases) {
    const auto geometry = orbitGeometry(QSizeF(226, 184), c.connected, kBlue);
    EXPECT_EQ(geometry.color, kBlue);
    for (int i = 0; i < 3; ++i) {
      const auto& ring = geometry.rings[i];
      const std::string what = "ring " + std::to_string(i) + (c.connected ? " connected" : "");
      expectPoint(ring.bounds.center(), centre, what);
      EXPECT_NEAR(ring.bounds.width(), widths[i], kEps) << what;
      EXPECT_NEAR(ring.bounds.height(), heights[i], kEps) << what;
      EXPECT_NEAR(ring.lineWidth, lineWidths[i], kEps) << what;
      EXPECT_NEAR(ring.opacity, c.ringOpacity[i], kEps) << what;
      expectPoint(geometry.sparkles[i].centre, sparkles[i], "sparkle " + std::to_string(i));
      EXPECT_EQ(geometry.sparkles[i].arm, 3);
      EXPECT_NEAR(geometry.sparkles[i].opacity, c.sparkleOpacity, kEps) << what;
    }
  }
}

// The second ring runs half a cycle from the first, so phases 0 and 0.5 show the same two rings
// with their roles swapped. Ring order therefore matters in the expected values.
TEST(PulseDrawing, RingsWidenAndFadeHalfACycleApart) {
  struct Ring {
    double radius;
    double opacity;
  };
  struct Case {
    QSizeF size;
    double phase;
    Ring first, second;
    double bob;
  };
  // Radius (0.34 + 0.18 p) × 184, opacity 0.32 (1 − p)².
  const Ring at0{62.56, 0.32}, at25{70.84, 0.18}, at50{79.12, 0.08}, at75{87.4, 0.02};
  const Case cases[] = {
      {{184, 184}, 0, at0, at50, 0},
      {{184, 184}, 0.25, at25, at75, 3.5},
      {{184, 184}, 0.5, at50, at0, 0},
      {{184, 184}, 0.75, at75, at25, -3.5},
      // Any phase counts modulo 1.
      {{184, 184}, 3.25, at25, at75, 3.5},
      {{184, 184}, -0.25, at75, at25, -3.5},
      // The smaller side sets the size; the rings stay centred.
      {{300, 184}, 0, at0, at50, 0},
  };
  for (const auto& c : cases) {
    const auto geometry = pulseGeometry(c.size, c.phase, kBlue);
    const std::string what = "phase " + std::to_string(c.phase);
    EXPECT_EQ(geometry.lineWidth, 2);
    const Ring expected[] = {c.first, c.second};
    for (int i = 0; i < 2; ++i) {
      // Every box in the table is 184 high, so the centre's y stays 92 and only x follows the
      // width, for example 150 in the box 300 wide.
      expectPoint(geometry.rings[i].centre, QPointF(c.size.width() / 2, 92), what);
      EXPECT_NEAR(geometry.rings[i].radius, expected[i].radius, kEps) << what;
      EXPECT_NEAR(geometry.rings[i].opacity, expected[i].opacity, kEps) << what;
    }
    // The bob is at rest at phases 0 and 0.5 and reaches 3.5 either way at the quarters, so its
    // sign tells the two halves of the cycle apart.
    EXPECT_NEAR(pulseBob(c.phase), c.bob, kEps) << what;
  }
}

TEST(PulseDrawing, BobFollowsThePhaseProperty) {
  PulseDrawing item;
  int announced = 0;
  QObject::connect(&item, &PulseDrawing::phaseChanged, [&] { ++announced; });
  item.setPhase(0.25);
  EXPECT_NEAR(item.bob(), 3.5, kEps);
  // Setting the same value again must stay silent: a signal here would make whatever is bound to
  // the phase update for nothing.
  item.setPhase(0.25);
  EXPECT_EQ(announced, 1) << "an unchanged phase announces nothing";
  item.setPhase(0.75);
  EXPECT_NEAR(item.bob(), -3.5, kEps);
  EXPECT_EQ(announced, 2);
  // With no accepted buttons, mouse presses pass through the drawing to the items beneath it.
  EXPECT_EQ(item.acceptedMouseButtons(), Qt::NoButton);
}

TEST(ExhaustDrawing, ParticlesAreEvenlySpacedAndFadeAsTheyRise) {
  // At phase 0.2 particle i is at (0.2 + i/7) mod 1, with opacity 0.48 (1 − p)².
  struct Particle {
    double phase;
    double opacity;
  };
  // Particle 5 is at 0.2 + 5/7 = 0.914286 with opacity 0.48 × 0.085714² = 0.003527. Particle 6
  // passes 1 and wraps to 0.057143, which makes it the youngest.
  const Particle expected[] = {{0.2, 0.3072},        {0.342857, 0.207282}, {0.485714, 0.126955},
                               {0.628571, 0.066220}, {0.771429, 0.025078}, {0.914286, 0.003527},
                               {0.057143, 0.426710}};
  const auto geometry = exhaustGeometry(QSizeF(174, 174), 0.2);
  // The anchor scales with the box: 0.235 × 174 = 40.89 across and 0.79 × 174 = 137.46 down.
  expectPoint(geometry.anchor, QPointF(40.89, 137.46), "anchor");
  EXPECT_NEAR(geometry.angle, 0.695, kEps);
  for (int i = 0; i < 7; ++i) {
    // The expected values are rounded to six decimals, so the tolerance is 1e-5 instead of kEps.
    EXPECT_NEAR(geometry.particles[i].phase, expected[i].phase, 1e-5) << i;
    EXPECT_NEAR(geometry.particles[i].opacity, expected[i].opacity, 1e-5) << i;
  }
  // Later in its phase a particle is further from the nozzle, smaller and fainter.
  const auto& young = geometry.particles[6];
  // Index 5 has the highest phase of the seven at 0.2, and index 6 the lowest. Another phase in
  // the call above would need other indices here.
  const auto& old = geometry.particles[5];
  // Centres are in the flame's own coordinates, before exhaustTransform turns them into the
  // item's; there, a larger y is further from the nozzle.
  EXPECT_GT(old.centre.y(), young.centre.y());
  EXPECT_LT(old.radius, young.radius);
  EXPECT_LT(old.opacity, young.opacity);
}

// Samples one whole cycle in 200 steps at two sizes, because the flame's shape changes with the
// phase and a single sample could miss its longest moment.
TEST(ExhaustDrawing, FlameFlickersAndStaysInsideTheItem) {
  for (const QSizeF size : {QSizeF(174, 174), QSizeF(146, 146)}) {
    const QRectF item(QPointF(0, 0), size);
    // Starting values beyond any real flame, so that the first sample replaces both.
    double shortest = 1e9;
    double longest = 0;
    for (int step = 0; step < 200; ++step) {
      const double phase = step / 200.0;
      const auto geometry = exhaustGeometry(size, phase);
      const QTransform toItem = exhaustTransform(geometry);
      QPainterPath shapes;
      shapes.addEllipse(geometry.outer.bounds);
      shapes.addPath(exhaustFlamePath(geometry.inner));
      for (const auto& particle : geometry.particles) {
        shapes.addEllipse(particle.centre, particle.radius, particle.radius);
      }
      // The shapes are mapped first and measured afterwards. Mapping their upright bounding box
      // instead would give a larger box once turned, and could report an overflow that is not
      // there.
      EXPECT_TRUE(item.contains(toItem.map(shapes).boundingRect()))
          << size.width() << " at phase " << phase;
      // The bright core lies within the soft glow.
      EXPECT_TRUE(geometry.outer.bounds.contains(exhaustFlamePath(geometry.inner).boundingRect()))
          << phase;
      shortest = std::min(shortest, geometry.outer.bounds.height());
      longest = std::max(longest, geometry.outer.bounds.height());
    }
    // Length is measured on the outer glow. The spread between its shortest and longest sample
    // must be more than a tenth of the longest.
    EXPECT_GT(longest - shortest, 0.1 * longest) << "the flame's length flickers";
  }
}

// exhaustReach promises a rectangle that holds the flame at any phase for a given turn. The test
// checks its shape first, then paints the flame and counts the pixels on each side of its edge.
TEST(ExhaustDrawing, ReachHoldsTheFlameAtEveryPhaseAndTurn) {
  for (const QSizeF size : {QSizeF(174, 174), QSizeF(146, 146)}) {
    // Degrees, as they go straight into the painter's rotate; both directions and no turn are
    // covered.
    for (const double turn : {0.0, -9.0, 30.0}) {
      const QRectF reach = exhaustReach(size, turn);
      // toAlignedRect grows a rectangle to whole pixels, so only one that is already whole comes
      // back equal.
      EXPECT_EQ(reach, reach.toAlignedRect().toRectF()) << "whole pixels";
      EXPECT_TRUE(QRectF(QPointF(0, 0), size).contains(reach));
      // The flame keeps to the nozzle's corner: well under a quarter of the box.
      EXPECT_LT(reach.width() * reach.height(), 0.25 * size.width() * size.height()) << turn;

      // Painted for the whole box, nothing falls outside the reach (phases between samples too).
      const QPointF centre(size.width() / 2, size.height() / 2);
      for (const double phase : {0.2, 0.337, 0.71, 0.999}) {
        QImage image = blankImage(size.toSize());
        {
          // The block ends the painter before the pixels are read below.
          QPainter painter(&image);
          // The call nearest the drawing applies first: the box's centre moves to the origin, the
          // picture turns there, then it moves back. In another order the box would turn about its
          // top left corner.
          painter.translate(centre);
          painter.rotate(turn);
          painter.translate(-centre);
          paintExhaust(painter, exhaustGeometry(size, phase));
        }
        int outside = 0;
        int inside = 0;
        for (int y = 0; y < image.height(); ++y) {
          for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 0) continue;
            // Tests the pixel's centre. QRectF counts its edges as inside, so testing the corner
            // would let in a column of pixels just right of the reach and a row just below it.
            ++(reach.contains(QPointF(x + 0.5, y + 0.5)) ? inside : outside);
          }
        }
        EXPECT_EQ(outside, 0) << size.width() << " turned " << turn << " at " << phase;
        // Without this, a flame that painted nothing would pass the check above.
        EXPECT_GT(inside, 100);
      }
    }
  }
}

TEST(ProgressRingDrawing, ArcTurnsClockwiseOncePerPhase) {
  struct Case {
    double phase;
    double start;
    double span;
  };
  // Qt measures angles anticlockwise from three o'clock, so 90 is twelve o'clock and negative
  // spans run clockwise. The start is 90 − 360 × phase, with the phase taken modulo 1: both 0.25
  // and 1.25 start at 0. The arc's length also breathes, between 40 and 160 degrees in these
  // samples.
  const Case cases[] = {
      {0, 90, -100}, {0.25, 0, -160}, {0.5, -90, -100}, {0.75, -180, -40}, {1.25, 0, -160}};
  for (const auto& c : cases) {
    const auto geometry = progressRingGeometry(QSizeF(184, 184), c.phase, kBlue);
    EXPECT_NEAR(geometry.startDegrees, c.start, kEps) << c.phase;
    EXPECT_NEAR(geometry.spanDegrees, c.span, kEps) << c.phase;
    expectPoint(geometry.bounds.center(), QPointF(92, 92), "centre");
    // A stroke is centred on its path, so half of its width lies outside the bounds.
    const double half = geometry.lineWidth / 2;
    EXPECT_TRUE(QRectF(0, 0, 184, 184).contains(geometry.bounds.adjusted(-half, -half, half, half)))
        << "the stroke stays inside the item";
  }
}

TEST(TrafficChartDrawing, GridSpansThePlotWithoutASeries) {
  struct Case {
    QSizeF size;
    double top, middle, bottom;
  };
  // The plot starts 14 from the top and ends 16 above the bottom, with the middle line halfway:
  // for a height of 60 that is 14, 44 and (14 + 44) ÷ 2 = 29.
  const Case cases[] = {{{390, 92}, 14, 45, 76}, {{200, 60}, 14, 29, 44}};
  for (const auto& c : cases) {
    // Null stands for no series: the grid is still drawn, with neither labels nor lines.
    const auto geometry = trafficChartGeometry(c.size, nullptr, kChartColors);
    const double ys[] = {c.top, c.middle, c.bottom};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(geometry.grid[i], QLineF(0, ys[i], c.size.width(), ys[i])) << c.size.height();
    }
    EXPECT_EQ(geometry.gridWidth, 1);
    EXPECT_EQ(geometry.gridColor, kChartColors.grid);
    EXPECT_TRUE(geometry.labels.empty());
    EXPECT_TRUE(geometry.lines.empty());
  }
}

TEST(TrafficChartDrawing, ScaleAndTickLabels) {
  struct Case {
    const char* what;
    std::vector<Poll> polls;
    std::vector<ChartLabel> labels;  // scale first, then ticks
  };
  const double w = 300;
  // Tick labels sit 3 below the plot's lowest grid line, which is at 92 − 16 = 76.
  const double y = 92 - 16 + 3;
  // Ticks are placed by their share of the time covered: 15 s of 50 is 0.3 of the width. In the
  // second case 81,920 bytes over 20 s make 4096 a second, hence 4.0 KB/s. The single sample has
  // counters of 5000 but nothing to subtract them from, so its scale stays at the minimum.
  const Case cases[] = {
      {"idle: the scale is at least 1 KB/s; a tick at 0.9 still starts there",
       {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}, {50, 0, 0}},
       {{{w, 0}, "1.0 KB/s", true},
        {{0, y}, "0", false},
        {{0.3 * w, y}, "15 秒", false},
        {{0.6 * w, y}, "30 秒", false},
        {{0.9 * w, y}, "45 秒", false}}},
      {"a tick at the right end ends there",
       {{0, 0, 0}, {20, 0, 81'920}, {40, 0, 81'920}},
       {{{w, 0}, "4.0 KB/s", true},
        {{0, y}, "0", false},
        {{0.25 * w, y}, "10 秒", false},
        {{0.5 * w, y}, "20 秒", false},
        {{0.75 * w, y}, "30 秒", false},
        {{w, y}, "40 秒", true}}},
      {"a single sample: scale and the zero tick, no lines",
       {{0, 5000, 5000}},
       {{{w, 0}, "1.0 KB/s", true}, {{0, y}, "0", false}}},
  };
  for (const auto& c : cases) {
    const TrafficSeries series = seriesOf(c.polls);
    const auto geometry = trafficChartGeometry(QSizeF(w, 92), &series, kChartColors);
    // Stops the test on a mismatch, because the loop indexes the actual labels by the expected
    // count.
    ASSERT_EQ(geometry.labels.size(), c.labels.size()) << c.what;
    for (std::size_t i = 0; i < c.labels.size(); ++i) {
      expectPoint(geometry.labels[i].anchor, c.labels[i].anchor, c.what);
      EXPECT_EQ(geometry.labels[i].text, c.labels[i].text) << c.what << " label " << i;
      EXPECT_EQ(geometry.labels[i].rightAligned, c.labels[i].rightAligned) << c.what << " " << i;
    }
    EXPECT_EQ(geometry.labelColor, kChartColors.label);
  }
  // The time ticks in English; the scale reads the same in both.
  const TrafficSeries series = seriesOf({{0, 0, 0}, {20, 0, 81'920}, {40, 0, 81'920}});
  const auto english = trafficChartGeometry(QSizeF(w, 92), &series, kChartColors, true);
  ASSERT_EQ(english.labels.size(), 6u);
  EXPECT_EQ(english.labels[0].text, QStringLiteral("4.0 KB/s"));
  EXPECT_EQ(english.labels[2].text, QStringLiteral("10 s"));
  EXPECT_EQ(english.labels[5].text, QStringLiteral("40 s"));
}

TEST(TrafficChartDrawing, LinesThroughTheBucketsUploadFirst) {
  // Rates: 2 KB/s up and 4 KB/s down in the first second, 1 KB/s and 8 KB/s in the second.
  const TrafficSeries series = seriesOf({{0, 0, 0}, {1, 2048, 4096}, {2, 3072, 12'288}});
  // 12 units wide: 4 buckets; the samples fall into buckets 0, 2 and 3.
  const auto geometry = trafficChartGeometry(QSizeF(12, 92), &series, kChartColors);
  // Both lines share one scale, here the highest rate of the two, so their heights can be
  // compared.
  EXPECT_EQ(geometry.scale, 8192);
  ASSERT_EQ(geometry.lines.size(), 2u);
  const auto& up = geometry.lines[0];
  const auto& down = geometry.lines[1];
  EXPECT_EQ(up.color, kTeal);
  EXPECT_EQ(up.width, 1.5);
  EXPECT_EQ(down.color, kBlue);
  EXPECT_EQ(down.width, 2);
  // y = 76 − rate ÷ 8192 × 62.
  EXPECT_EQ(up.points, QPolygonF({{0, 76}, {8, 60.5}, {12, 68.25}}));
  // 4096 is half the scale and lands on the middle grid line at 45; 8192 is the full scale and
  // touches the top one at 14.
  EXPECT_EQ(down.points, QPolygonF({{0, 76}, {8, 45}, {12, 14}}));
}

// trafficChartContent sums up what a drawn chart depends on, so comparing two of them tells
// whether the picture has to change.
TEST(TrafficChartDrawing, ContentChangesWithAPollAStartOrTheLanguage) {
  TrafficSeries series = seriesOf({{0, 0, 0}, {1, 2048, 4096}});
  // Later checks compare against this copy, taken from two polls in Chinese.
  const TrafficChartContent drawn = trafficChartContent(&series, false);
  // Announcements that add no poll leave the chart as drawn.
  EXPECT_EQ(trafficChartContent(&series, false), drawn);
  EXPECT_NE(trafficChartContent(&series, true), drawn);
  EXPECT_NE(trafficChartContent(nullptr, false), drawn);

  const auto start = QDateTime::fromMSecsSinceEpoch(1'780'000'000'000);
  TrafficSeries polled = seriesOf({{0, 0, 0}, {1, 2048, 4096}});
  polled.add(start.addSecs(1), 9999, 9999);  // not later than the last poll: ignored
  EXPECT_EQ(trafficChartContent(&polled, false), drawn);
  polled.add(start.addSecs(2), 4096, 8192);
  EXPECT_NE(trafficChartContent(&polled, false), drawn);

  // A new connection with as many polls as before is another picture.
  TrafficSeries restarted = seriesOf({{0, 0, 0}, {2, 2048, 4096}});
  EXPECT_NE(trafficChartContent(&restarted, false), drawn);
  restarted.reset();
  // A series that was reset must look the same as having none at all.
  EXPECT_EQ(trafficChartContent(&restarted, false), trafficChartContent(nullptr, false));
}

TEST(SteppedPhase, MovesOnlyAtWholeStepsAndLoops) {
  using std::chrono::milliseconds;
  struct Case {
    int elapsed;
    int duration;
    int step;
    double from;
    double to;
    double phase;
  };
  // The time is wrapped to the duration and cut down to a whole step before it is scaled between
  // from and to. For 1119 ms, 27 steps of 40 fit, so the phase uses 1080; for 450 ms, 11 steps
  // fit, so it uses 440.
  const Case cases[] = {
      {0, 2200, 40, 0.25, 1.25, 0.25},
      {39, 2200, 40, 0.25, 1.25, 0.25},  // within the first step
      {40, 2200, 40, 0.25, 1.25, 0.25 + 40.0 / 2200},
      {1119, 2200, 40, 0.25, 1.25, 0.25 + 1080.0 / 2200},
      {2200, 2200, 40, 0.25, 1.25, 0.25 + 2200.0 / 2200 - 1},  // the loop starts again
      {2240, 2200, 40, 0.25, 1.25, 0.25 + 40.0 / 2200},
      {1250, 1000, 0, 0, 1, 0.25},            // no step: the time as it is
      {500, 0, 40, 0.2, 1.2, 0.2},            // no duration: at rest
      {-80, 900, 40, 0.2, 1.2, 0.2},          // before the start
      {450, 900, 40, 1, 0, 1 - 440.0 / 900},  // downwards
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(steppedPhase(milliseconds(c.elapsed), milliseconds(c.duration),
                             milliseconds(c.step), c.from, c.to),
                c.phase, kEps)
        << c.elapsed << " ms of " << c.duration;
  }
  // Steps a second become whole milliseconds between steps, within 1…60 a second.
  EXPECT_EQ(phaseStep(25), milliseconds(40));
  EXPECT_EQ(phaseStep(24), milliseconds(42));
  EXPECT_EQ(phaseStep(30), milliseconds(33));
  EXPECT_EQ(phaseStep(0), milliseconds(1000));
  EXPECT_EQ(phaseStep(240), milliseconds(17));
}

TEST(SteppedPhase, RestsAtTheStartWhileStopped) {
  SteppedPhase stepper;
  stepper.setFrom(0.25);
  stepper.setTo(1.25);
  stepper.setDuration(2200);
  EXPECT_DOUBLE_EQ(stepper.phase(), 0.25);
  int announced = 0;
  // Connected after the setters, so the count covers only what running, advancing and stopping
  // announce.
  QObject::connect(&stepper, &SteppedPhase::phaseChanged, [&announced] { ++announced; });

  stepper.setRunning(true);
  // Moves the stepper by hand to a chosen time, so the result does not depend on how fast the test
  // runs.
  stepper.advanceTo(std::chrono::milliseconds(1119));
  EXPECT_NEAR(stepper.phase(), 0.25 + 1080.0 / 2200, kEps);
  // A tick within the same step changes nothing, so nothing repaints.
  stepper.advanceTo(std::chrono::milliseconds(1100));
  EXPECT_EQ(announced, 1);

  stepper.setRunning(false);
  // Stopping returns the phase to from instead of freezing it where it was, and that jump is
  // announced like a step.
  EXPECT_DOUBLE_EQ(stepper.phase(), 0.25);
  EXPECT_EQ(announced, 2);
}

// Runs on real ticks from the event loop. The durations differ on purpose: the steppers must share
// the tick, not the phase.
TEST(SteppedPhase, SteppersOfOneRateStepOnTheSameTick) {
  SteppedPhase flame;
  flame.setDuration(900);
  SteppedPhase streams;
  streams.setDuration(1600);
  // Never started, so it must stay silent while the other two tick.
  SteppedPhase resting;
  int flameSteps = 0;
  int streamSteps = 0;
  int restingSteps = 0;
  QObject::connect(&flame, &SteppedPhase::phaseChanged, [&flameSteps] { ++flameSteps; });
  QObject::connect(&streams, &SteppedPhase::phaseChanged, [&streamSteps] { ++streamSteps; });
  QObject::connect(&resting, &SteppedPhase::phaseChanged, [&restingSteps] { ++restingSteps; });
  flame.setRunning(true);
  streams.setRunning(true);
  ASSERT_TRUE(testing::waitFor([&flameSteps] { return flameSteps >= 2; }));
  // Each tick moved both, so the page draws them in one frame.
  EXPECT_EQ(streamSteps, flameSteps);
  // One announcement is one 40 ms step. After two, the flame is at 80 ÷ 900 and the streams are at
  // 80 ÷ 1600.
  EXPECT_NEAR(flame.phase(), flameSteps * 40.0 / 900, kEps);
  EXPECT_NEAR(streams.phase(), streamSteps * 40.0 / 1600, kEps);
  EXPECT_EQ(restingSteps, 0);

  // The last stepper stopping as a step is announced ends the timer; a new one starts afresh.
  QObject::connect(&flame, &SteppedPhase::phaseChanged, [&flame, &streams] {
    // Stopping the flame announces its return to the start, which calls this function again from
    // within setRunning. The guard ends that second call.
    if (!flame.running()) return;
    streams.setRunning(false);
    flame.setRunning(false);
  });
  ASSERT_TRUE(testing::waitFor([&flame] { return !flame.running(); }));
  EXPECT_DOUBLE_EQ(flame.phase(), 0);
  streams.setRunning(true);
  // Read afresh, because stopping the streams may have announced a step as well.
  const int before = streamSteps;
  // Waits for two more steps, which shows that ticks keep coming after the restart.
  ASSERT_TRUE(testing::waitFor([&] { return streamSteps > before + 1; }));
  EXPECT_GT(streams.phase(), 0);
}

TEST(JourneyStreamDrawing, DotsAndTailsMoveAlongTheTrack) {
  struct Dot {
    double y;
    double tailEnd;
  };
  struct Case {
    double phase;
    bool upward;
    Dot dots[4];
  };
  // 22 × 42: dots at p (36) + 3 going down, (1 − p) 36 + 3 going up; tails of 7 clipped to 2…40.
  const Case cases[] = {
      {0.1, false, {{6.6, 2}, {15.6, 8.6}, {24.6, 17.6}, {33.6, 26.6}}},
      {0.1, true, {{35.4, 40}, {26.4, 33.4}, {17.4, 24.4}, {8.4, 15.4}}},
      {-1.9, false, {{6.6, 2}, {15.6, 8.6}, {24.6, 17.6}, {33.6, 26.6}}},
      {0.85, false, {{33.6, 26.6}, {6.6, 2}, {15.6, 8.6}, {24.6, 17.6}}},
      {0, true, {{39, 40}, {30, 37}, {21, 28}, {12, 19}}},
  };
  for (const auto& c : cases) {
    const auto geometry = journeyStreamGeometry(QSizeF(22, 42), c.phase, c.upward, kTeal);
    EXPECT_EQ(geometry.track, QLineF(11, 2, 11, 40));
    EXPECT_EQ(geometry.trackWidth, 2);
    EXPECT_NEAR(geometry.trackOpacity, 0.12, kEps);
    EXPECT_NEAR(geometry.tailOpacity, 0.45, kEps);
    EXPECT_EQ(geometry.tailWidth, 2);
    EXPECT_EQ(geometry.dotRadius, 2);
    for (int i = 0; i < 4; ++i) {
      const std::string what =
          std::to_string(c.phase) + (c.upward ? " up " : " down ") + "dot " + std::to_string(i);
      const auto& dot = geometry.dots[i];
      expectPoint(dot.centre, QPointF(11, c.dots[i].y), what);
      // A tail starts at its dot and ends behind it, above when going down and below when going
      // up.
      expectPoint(dot.tail.p1(), dot.centre, what);
      expectPoint(dot.tail.p2(), QPointF(11, c.dots[i].tailEnd), what);
    }
  }
}

// Painting draws where the geometry says and nowhere else.
TEST(Drawings, PaintFollowsGeometry) {
  struct Probe {
    QPoint at;
    bool painted;
  };
  struct Case {
    const char* what;
    QSize size;
    std::function<void(QPainter&)> paint;
    std::vector<Probe> probes;
  };
  // Declared before the cases because the chart's paint function holds a reference to it.
  const TrafficSeries series = seriesOf({{0, 0, 0}, {1, 2048, 4096}, {2, 3072, 12'288}});
  const Case cases[] = {
      {"orbit",
       {226, 184},
       [](QPainter& p) { paintOrbit(p, orbitGeometry(QSizeF(226, 184), true, kBlue)); },
       // The inner ring's left end, a sparkle's centre; inside the inner ring.
       {{{43, 143}, true}, {{33, 58}, true}, {{113, 143}, false}}},
      {"pulse",
       {184, 184},
       [](QPainter& p) { paintPulse(p, pulseGeometry(QSizeF(184, 184), 0, kBlue)); },
       // The first ring (radius 62.56) at three o'clock, the second (79.12) at twelve.
       {{{154, 92}, true}, {{92, 12}, true}, {{92, 92}, false}, {{120, 92}, false}}},
      {"exhaust",
       {174, 174},
       [](QPainter& p) { paintExhaust(p, exhaustGeometry(QSizeF(174, 174), 0.2)); },
       // Just below the nozzle, and the item's far corner.
       {{{36, 142}, true}, {{170, 4}, false}}},
      {"progress ring",
       {184, 184},
       [](QPainter& p) {
         // At 0.25 the arc runs 160 degrees clockwise from three o'clock, so it passes the bottom
         // and ends 20 degrees short of nine o'clock.
         paintProgressRing(p, progressRingGeometry(QSizeF(184, 184), 0.25, kBlue));
       },
       // From three o'clock clockwise through the bottom; twelve o'clock is left open.
       {{{107, 180}, true}, {{92, 2}, false}}},
      {"chart",
       {120, 92},
       [&series](QPainter& p) {
         auto geometry = trafficChartGeometry(QSizeF(120, 92), &series, kChartColors);
         // Text needs a GUI application; the labels' places are checked above.
         geometry.labels.clear();
         paintTrafficChart(p, geometry);
       },
       // The middle grid line, the download line's last stretch, empty plot below it.
       {{{3, 45}, true}, {{90, 29}, true}, {{100, 60}, false}}},
      {"stream",
       {22, 42},
       [](QPainter& p) {
         paintJourneyStream(p, journeyStreamGeometry(QSizeF(22, 42), 0.1, false, kTeal));
       },
       // A dot, its clipped tail, and beside the track.
       {{{11, 6}, true}, {{11, 3}, true}, {{3, 20}, false}}},
  };
  for (const auto& c : cases) {
    QImage image = blankImage(c.size);
    {
      QPainter painter(&image);
      c.paint(painter);
    }
    for (const auto& probe : c.probes) {
      const QRgb pixel = image.pixel(probe.at);
      // Only whether a pixel has any alpha counts, so faint strokes and soft edges pass as
      // painted.
      EXPECT_EQ(qAlpha(pixel) > 0, probe.painted)
          << c.what << " at " << probe.at.x() << "," << probe.at.y();
      // Every drawing here is in a cool colour.
      if (probe.painted) {
        // Asked of painted pixels only: a clear pixel has no blue and no red, and would fail a
        // strict comparison.
        EXPECT_GT(qBlue(pixel), qRed(pixel)) << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace tervane::app
