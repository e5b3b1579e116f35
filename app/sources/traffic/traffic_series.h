// Upload and download rates of the running connection, derived from the engine's cumulative
// traffic counters polled about once a second, plus the byte totals of the connection. Keeps the
// last six hours; `downsample` and `axisTicks` give what the live chart draws.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>
#include <deque>
#include <optional>

namespace tervane::app {

struct TrafficSample {
  std::chrono::microseconds offset{};  // since the first sample after the last reset
  double up = 0;                       // bytes per second
  double down = 0;
};

// One chart point: x in 0…1 across the visible span, the largest rates of its bucket.
struct TrafficPoint {
  double x = 0;
  double up = 0;
  double down = 0;
  bool operator==(const TrafficPoint&) const = default;
};

struct AxisTick {
  double position = 0;  // 0…1 across the visible span
  QString label;
  bool operator==(const AxisTick&) const = default;
};

class TrafficSeries {
 public:
  static constexpr std::chrono::microseconds kWindow = std::chrono::hours(6);

  // One poll: its time and the engine's cumulative counters. A poll no later than the previous
  // one (in whole milliseconds) is ignored; a counter smaller than before (the engine started
  // again) counts in full.
  void add(const QDateTime& time, qint64 up, qint64 down);
  // One poll from the engine's traffic report, a JSON object with integer "up" and "down" (a
  // missing or non-integer member counts as 0). An empty text, or one that is not a JSON
  // object, adds nothing.
  void addReport(const QDateTime& time, const QString& report);
  void reset();

  const std::deque<TrafficSample>& samples() const { return samples_; }
  double upRate() const { return samples_.empty() ? 0 : samples_.back().up; }
  double downRate() const { return samples_.empty() ? 0 : samples_.back().down; }
  std::chrono::microseconds elapsed() const;
  std::chrono::microseconds visibleFrom() const;
  qint64 totalUp() const { return totalUp_; }
  qint64 totalDown() const { return totalDown_; }

  // At most `count` points (`count` ≥ 2), one per non-empty bucket of the visible span, each
  // with the largest rates that fell into it; empty buckets are skipped so the lines join
  // across gaps. Nothing with fewer than 2 samples or an empty span.
  QList<TrafficPoint> downsample(int count) const;
  QList<AxisTick> ticks(bool english = false) const {
    return axisTicks(visibleFrom(), elapsed(), english);
  }

  // The time-axis ticks of the span from `from` to `to`: a step of 10 s … 2 h chosen for at most
  // about four intervals (whole minutes past one minute, whole hours past one hour), labelled
  // "15 秒", "5 分", "1 时 15 分" or, in English, "15 s", "5 min", "1 h 15 min".
  static QList<AxisTick> axisTicks(std::chrono::microseconds from, std::chrono::microseconds to,
                                   bool english = false);

 private:
  std::deque<TrafficSample> samples_;
  std::optional<QDateTime> start_;
  std::optional<QDateTime> last_;
  qint64 lastUp_ = 0;
  qint64 lastDown_ = 0;
  qint64 totalUp_ = 0;
  qint64 totalDown_ = 0;
};

// Bytes per second in 1024-steps up to GB/s: "0 B/s", "1.5 KB/s", "10 KB/s".
QString rateLabel(double bytesPerSecond);
// A byte count in 1024-steps up to TB: "1023 B", "1.50 KB", "10.0 KB".
QString bytesLabel(qint64 bytes);

}  // namespace tervane::app
