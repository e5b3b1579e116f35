#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "sources/traffic/traffic_series.h"

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}

namespace tervane::app {

inline void PrintTo(const AxisTick& tick, std::ostream* out) {
  *out << "(" << tick.position << ", " << tick.label.toStdString() << ")";
}

namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;

const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1'780'000'000'000);

QDateTime at(std::chrono::milliseconds offset) {
  return kStart.addMSecs(offset.count());
}

TEST(TrafficSeries, RatesAndTotalsFromCumulativeCounters) {
  struct Poll {
    std::chrono::milliseconds at;
    qint64 up, down;
  };
  struct Case {
    const char* what;
    std::vector<Poll> polls;
    double upRate, downRate;
    qint64 totalUp, totalDown;
    std::size_t samples;
  };
  const Case cases[] = {
      {"first poll: totals are the counters, rates zero", {{0ms, 1000, 5000}}, 0, 0, 1000, 5000, 1},
      {"increase over two seconds",
       {{0ms, 1000, 5000}, {2s, 3000, 9000}},
       1000,
       2000,
       3000,
       9000,
       2},
      {"counters restarted: the new values count in full",
       {{0ms, 1000, 5000}, {1s, 3000, 9000}, {2s, 400, 100}},
       400,
       100,
       3400,
       9100,
       3},
      {"same time again is ignored",
       {{0ms, 1000, 5000}, {1s, 3000, 9000}, {1s, 9000, 90000}},
       2000,
       4000,
       3000,
       9000,
       2},
      {"an earlier time is ignored",
       {{0ms, 0, 0}, {2s, 100, 100}, {1500ms, 900, 900}},
       50,
       50,
       100,
       100,
       2},
      {"fractional seconds", {{0ms, 0, 0}, {500ms, 1000, 0}}, 2000, 0, 1000, 0, 2},
  };
  for (const auto& c : cases) {
    TrafficSeries series;
    for (const auto& poll : c.polls) series.add(at(poll.at), poll.up, poll.down);
    EXPECT_DOUBLE_EQ(series.upRate(), c.upRate) << c.what;
    EXPECT_DOUBLE_EQ(series.downRate(), c.downRate) << c.what;
    EXPECT_EQ(series.totalUp(), c.totalUp) << c.what;
    EXPECT_EQ(series.totalDown(), c.totalDown) << c.what;
    EXPECT_EQ(series.samples().size(), c.samples) << c.what;
  }
}

TEST(TrafficSeries, ResetForgetsEverything) {
  TrafficSeries series;
  series.add(at(0ms), 10, 20);
  series.add(at(1s), 30, 60);
  series.reset();
  EXPECT_TRUE(series.samples().empty());
  EXPECT_EQ(series.totalUp() + series.totalDown(), 0);
  EXPECT_EQ(series.elapsed(), microseconds::zero());
  // The next poll starts a new series: its counters are the totals, not an increase.
  series.add(at(5s), 100, 200);
  EXPECT_EQ(series.totalUp(), 100);
  EXPECT_EQ(series.samples().front().offset, microseconds::zero());
}

TEST(TrafficSeries, ReportsWithMissingOrOddMembers) {
  struct Case {
    const char* report;
    std::size_t samples;
    qint64 totalUp, totalDown;
  };
  const Case cases[] = {
      {R"({"up": 7, "down": 9})", 1, 7, 9},
      {R"({"down": 9})", 1, 0, 9},
      {R"({"up": "7", "down": 1.5})", 1, 0, 0},
      {"{}", 0, 0, 0},
      {"", 0, 0, 0},
      {"[1, 2]", 0, 0, 0},
      {"not json", 0, 0, 0},
  };
  for (const auto& c : cases) {
    TrafficSeries series;
    series.addReport(at(0ms), QString::fromUtf8(c.report));
    EXPECT_EQ(series.samples().size(), c.samples) << c.report;
    EXPECT_EQ(series.totalUp(), c.totalUp) << c.report;
    EXPECT_EQ(series.totalDown(), c.totalDown) << c.report;
  }
}

TEST(TrafficSeries, KeepsSixHours) {
  TrafficSeries series;
  // One poll a minute for seven hours.
  for (int minute = 0; minute <= 7 * 60; ++minute) {
    series.add(at(std::chrono::minutes(minute)), minute * 60'000LL, 0);
  }
  EXPECT_EQ(series.elapsed(), microseconds(7h));
  EXPECT_EQ(series.visibleFrom(), microseconds(1h));
  EXPECT_EQ(series.samples().size(), 6 * 60 + 1);
  EXPECT_DOUBLE_EQ(series.upRate(), 1000);
  // The totals still count the whole connection.
  EXPECT_EQ(series.totalUp(), 7 * 60 * 60'000LL);
  // The oldest samples have left the chart: the first tick is no longer "0".
  EXPECT_EQ(series.ticks().front(), (AxisTick{1.0 / 6, QStringLiteral("2 时")}));
}

TEST(TrafficSeries, DownsampleKeepsTheLargestRatePerBucket) {
  TrafficSeries series;
  // Up rates 0, 100, 50, 300, 10 and down rates 0, 5, 500, 1, 2 at 0…4 s (counters rise).
  const qint64 up[] = {0, 100, 150, 450, 460};
  const qint64 down[] = {0, 5, 505, 506, 508};
  for (int i = 0; i < 5; ++i) series.add(at(std::chrono::seconds(i)), up[i], down[i]);

  // Span 4 s into 3 buckets: offsets 0,1 → 0; 2 → 1; 3 → 2; 4 → min(2, 3) = 2.
  EXPECT_EQ(series.downsample(3), (QList<TrafficPoint>{{0, 100, 5}, {0.5, 50, 500}, {1, 300, 2}}));
  // More buckets than samples: empty ones are skipped, the rest keep their position.
  EXPECT_EQ(
      series.downsample(9),
      (QList<TrafficPoint>{{0, 0, 0}, {0.25, 100, 5}, {0.5, 50, 500}, {0.75, 300, 1}, {1, 10, 2}}));

  TrafficSeries single;
  single.add(at(0ms), 1, 1);
  EXPECT_TRUE(single.downsample(300).isEmpty());
  EXPECT_TRUE(TrafficSeries().downsample(300).isEmpty());
}

TEST(TrafficSeries, AxisTicksOverTheVisibleSpan) {
  struct Case {
    const char* what;
    microseconds from, to;
    QList<AxisTick> ticks;
  };
  const Case cases[] = {
      {"nothing yet", 0us, 0us, {{0, "0"}}},
      {"45 seconds", 0us, 45s, {{0, "0"}, {1.0 / 3, "15 秒"}, {2.0 / 3, "30 秒"}, {1, "45 秒"}}},
      {"40 seconds take 10-second steps",
       0us,
       40s,
       {{0, "0"}, {0.25, "10 秒"}, {0.5, "20 秒"}, {0.75, "30 秒"}, {1, "40 秒"}}},
      {"10 minutes", 0us, 10min, {{0, "0"}, {0.5, "5 分"}, {1, "10 分"}}},
      {"1 to 7 hours",
       microseconds(1h),
       microseconds(7h),
       {{1.0 / 6, "2 时"}, {0.5, "4 时"}, {5.0 / 6, "6 时"}}},
      {"50 to 100 minutes",
       microseconds(50min),
       microseconds(100min),
       {{0.2, "1 时"}, {0.5, "1 时 15 分"}, {0.8, "1 时 30 分"}}},
      {"a start between ticks",
       microseconds(12500ms),
       microseconds(42500ms),
       {{7.5 / 30, "20 秒"}, {17.5 / 30, "30 秒"}, {27.5 / 30, "40 秒"}}},
  };
  for (const auto& c : cases) {
    const auto ticks = TrafficSeries::axisTicks(c.from, c.to);
    ASSERT_EQ(ticks.size(), c.ticks.size()) << c.what;
    for (qsizetype i = 0; i < ticks.size(); ++i) {
      EXPECT_NEAR(ticks[i].position, c.ticks[i].position, 1e-9) << c.what << " #" << i;
      EXPECT_EQ(ticks[i].label, c.ticks[i].label) << c.what << " #" << i;
    }
  }
}

TEST(TrafficSeries, AxisTicksInEnglish) {
  const auto labels = [](microseconds from, microseconds to) {
    QStringList shown;
    for (const auto& tick : TrafficSeries::axisTicks(from, to, true)) shown << tick.label;
    return shown;
  };
  EXPECT_EQ(labels(0us, 45s), QStringList({"0", "15 s", "30 s", "45 s"}));
  EXPECT_EQ(labels(0us, 10min), QStringList({"0", "5 min", "10 min"}));
  EXPECT_EQ(labels(microseconds(50min), microseconds(100min)),
            QStringList({"1 h", "1 h 15 min", "1 h 30 min"}));
}

TEST(TrafficLabels, RatesAndByteCounts) {
  const std::pair<double, const char*> rates[] = {
      {0, "0 B/s"},
      {1023, "1023 B/s"},
      {1536, "1.5 KB/s"},
      {10'240, "10 KB/s"},
      {1'048'576, "1.0 MB/s"},
      {1023.6, "1024 B/s"},
      {10'137.6, "9.9 KB/s"},
      {5.0 * 1024 * 1024 * 1024 * 1024, "5120 GB/s"},
  };
  for (const auto& [value, label] : rates) EXPECT_EQ(rateLabel(value), label) << value;

  const std::pair<qint64, const char*> counts[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {10'240, "10.0 KB"},
      {1'099'511'627'776, "1.00 TB"},
      {3LL * 1'099'511'627'776 * 1024, "3072.0 TB"},
  };
  for (const auto& [value, label] : counts) EXPECT_EQ(bytesLabel(value), label) << value;
}

}  // namespace
}  // namespace tervane::app
