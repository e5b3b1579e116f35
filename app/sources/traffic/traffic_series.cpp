/*
 * Turns cumulative byte counters into a sliding window of per-second rates, then shapes that
 * window for a chart. Polls enter through `add`, directly or parsed from a report, and each
 * accepted one extends the totals and appends a sample whose offset counts from the first poll.
 * `downsample` and `axisTicks` work on the span between the oldest kept sample and the newest, so
 * points and ticks share one 0…1 scale. The label functions at the end keep no state.
 */
#include "sources/traffic/traffic_series.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

namespace tervane::app {

using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

qint64 wholeMilliseconds(microseconds value) {
  return std::chrono::duration_cast<milliseconds>(value).count();
}

qint64 counterOf(const nlohmann::json& report, const char* key) {
  const auto found = report.find(key);
  if (found == report.end() || !found->is_number_integer()) return 0;
  // The parser stores non-negative integers as unsigned and negative ones as signed, so each is
  // read in its own type.
  return found->is_number_unsigned() ? static_cast<qint64>(found->get<std::uint64_t>())
                                     : found->get<qint64>();
}

// Half away from zero to `decimals` places, the way a figure is read aloud.
QString fixed(double value, int decimals) {
  // Scales, rounds and scales back: 0.25 to one place becomes 2.5, then 3, then "0.3".
  const double scale = std::pow(10.0, decimals);
  return QString::number(std::round(value * scale) / scale, 'f', decimals);
}

QString tickLabel(qint64 seconds, bool english) {
  if (seconds == 0) return QStringLiteral("0");
  const QString second = english ? QStringLiteral("%1 s") : QStringLiteral("%1 秒");
  const QString minute = english ? QStringLiteral("%1 min") : QStringLiteral("%1 分");
  const QString hour = english ? QStringLiteral("%1 h") : QStringLiteral("%1 时");
  if (seconds < 60) return second.arg(seconds);
  if (seconds < 3600) return minute.arg(seconds / 60);
  // Leftover seconds are dropped: 4500 s gives 900 / 60 = 15, so "1 h 15 min".
  const auto minutes = seconds % 3600 / 60;
  auto label = hour.arg(seconds / 3600);
  if (minutes != 0) label += u' ' + minute.arg(minutes);
  return label;
}

}  // namespace

void TrafficSeries::add(const QDateTime& time, qint64 up, qint64 down) {
  // The first poll has no interval to divide by, so it adds a zero-rate sample at offset 0, while
  // its counters still go into the totals.
  if (!start_) {
    start_ = time;
    last_ = time;
    lastUp_ = up;
    lastDown_ = down;
    totalUp_ = up;
    totalDown_ = down;
    samples_.push_back({});
    return;
  }
  const double seconds = static_cast<double>(last_->msecsTo(time)) / 1000.0;
  // Keeps the divisions below from a zero or negative interval. `last_` stays put, so the next
  // accepted poll covers the whole gap.
  if (seconds <= 0) return;
  // After a restart from 1000 to 300, the increase is 300, not -700.
  const qint64 upIncrease = up < lastUp_ ? up : up - lastUp_;
  const qint64 downIncrease = down < lastDown_ ? down : down - lastDown_;
  totalUp_ += upIncrease;
  totalDown_ += downIncrease;
  samples_.push_back({milliseconds(start_->msecsTo(time)),
                      static_cast<double>(upIncrease) / seconds,
                      static_cast<double>(downIncrease) / seconds});
  last_ = time;
  lastUp_ = up;
  lastDown_ = down;
  // Copied before the trimming. The newest sample is at distance 0 from itself, so the loop never
  // empties the deque.
  const auto newest = samples_.back().offset;
  while (newest - samples_.front().offset > kWindow) samples_.pop_front();
}

void TrafficSeries::addReport(const QDateTime& time, const QString& report) {
  const auto utf8 = report.toUtf8();
  const auto json = nlohmann::json::parse(utf8.begin(), utf8.end(), nullptr, false);
  // With exceptions off, malformed text parses to a discarded value, which is not an object. An
  // empty object would read as two zero counters, and the next poll would then count in full
  // again.
  if (!json.is_object() || json.empty()) return;
  add(time, counterOf(json, "up"), counterOf(json, "down"));
}

void TrafficSeries::reset() {
  samples_.clear();
  // Without a start, the next `add` is treated as a first poll.
  start_.reset();
  last_.reset();
  lastUp_ = lastDown_ = 0;
  totalUp_ = totalDown_ = 0;
}

microseconds TrafficSeries::elapsed() const {
  return samples_.empty() ? microseconds::zero() : samples_.back().offset;
}

microseconds TrafficSeries::visibleFrom() const {
  return samples_.empty() ? microseconds::zero() : samples_.front().offset;
}

QList<TrafficPoint> TrafficSeries::downsample(int count) const {
  const auto from = wholeMilliseconds(visibleFrom());
  const auto span = wholeMilliseconds(elapsed()) - from;
  // Also guards the divisions by `span` and `count - 1` below.
  if (count < 2 || samples_.size() < 2 || span <= 0) return {};
  struct Bucket {
    bool used = false;
    double up = 0;
    double down = 0;
  };
  std::vector<Bucket> buckets(static_cast<std::size_t>(count));
  for (const auto& sample : samples_) {
    // With 4 buckets over 3000 ms, a sample 1500 ms in lands in bucket 2; the newest would compute
    // 4 and is clamped to 3.
    const auto index =
        std::min<qint64>(count - 1, (wholeMilliseconds(sample.offset) - from) * count / span);
    auto& bucket = buckets[static_cast<std::size_t>(index)];
    // The two maxima are independent and may come from different samples.
    bucket.up = bucket.used ? std::max(bucket.up, sample.up) : sample.up;
    bucket.down = bucket.used ? std::max(bucket.down, sample.down) : sample.down;
    bucket.used = true;
  }
  QList<TrafficPoint> points;
  for (int j = 0; j < count; ++j) {
    const auto& bucket = buckets[static_cast<std::size_t>(j)];
    if (bucket.used) points.append({static_cast<double>(j) / (count - 1), bucket.up, bucket.down});
  }
  return points;
}

QList<AxisTick> TrafficSeries::axisTicks(microseconds from, microseconds to, bool english) {
  const auto span = to - from;
  if (span < microseconds(1)) return {{0, QStringLiteral("0")}};
  constexpr std::array<qint64, 11> kSteps = {10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200};
  // Spans over an hour keep only the 3600 and 7200 steps, so labels need no smaller unit.
  const qint64 unit = span > std::chrono::hours(1) ? 3600 : span > std::chrono::minutes(1) ? 60 : 1;
  std::vector<qint64> steps;
  for (const auto step : kSteps) {
    if (step % unit == 0) steps.push_back(step);
  }
  const double spanSeconds =
      static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(span).count());
  // The largest step stands when no candidate fits. For 10 minutes, 120 s gives 5 intervals and is
  // refused, so 300 s is taken.
  qint64 step = steps.back();
  for (const auto candidate : steps) {
    if (spanSeconds / static_cast<double>(candidate) <= 4) {
      step = candidate;
      break;
    }
  }
  const qint64 stepMicros = step * 1'000'000;
  const auto fromMs = wholeMilliseconds(from);
  const auto spanMs = static_cast<double>(wholeMilliseconds(to) - fromMs);
  QList<AxisTick> ticks;
  // Rounds `from` up to a multiple of the step: 130 s with a 60 s step starts at 180 s. Ticks
  // therefore stay on the same round times as the window slides.
  for (qint64 tick = (from.count() + stepMicros - 1) / stepMicros * stepMicros; tick <= to.count();
       tick += stepMicros) {
    // A span under a millisecond can come out as 0 here, so the division is guarded.
    const double position = spanMs > 0 ? static_cast<double>(tick / 1000 - fromMs) / spanMs : 0;
    ticks.append({position, tickLabel(tick / 1'000'000, english)});
  }
  return ticks;
}

QString rateLabel(double bytesPerSecond) {
  static const char* const kUnits[] = {"B/s", "KB/s", "MB/s", "GB/s"};
  double value = bytesPerSecond;
  int divisions = 0;
  while (value >= 1024 && divisions < 3) {
    value /= 1024;
    ++divisions;
  }
  // Plain bytes and values from 10 up show no decimals.
  const bool whole = value >= 10 || divisions == 0;
  return fixed(value, whole ? 0 : 1) + u' ' + QLatin1String(kUnits[divisions]);
}

QString bytesLabel(qint64 bytes) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  // Plain bytes leave here without decimals, so the loop below divides at least once.
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  double value = static_cast<double>(bytes);
  int divisions = 0;
  while (value >= 1024 && divisions < 4) {
    value /= 1024;
    ++divisions;
  }
  return fixed(value, value >= 10 ? 1 : 2) + u' ' + QLatin1String(kUnits[divisions]);
}

}  // namespace tervane::app
