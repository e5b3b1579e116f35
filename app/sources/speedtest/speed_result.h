// The outcome of one speed test run and the arithmetic behind its figures.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

namespace tervane::app {

enum class SpeedPhase { idle, latency, download, upload, done };

struct SpeedResult {
  std::optional<double> down;  // Mbit/s
  std::optional<double> up;    // Mbit/s
  std::optional<int> latency;  // median, ms
  std::optional<int> jitter;   // mean successive difference, ms
  bool viaProxy = false;
  QDateTime at;  // when the run finished
  QString route;

  // Every key is written; a missing figure as null, "at" as ISO 8601 text of the local time.
  nlohmann::ordered_json toJson() const;
  // "down"/"up": any number or null; "latency"/"jitter": integers or null; "viaProxy" missing
  // reads false; "at" required; "route" missing reads empty. Throws FormatFailure otherwise.
  static SpeedResult fromJson(const nlohmann::json& json);

  bool operator==(const SpeedResult&) const = default;
};

struct LatencyStats {
  int median = 0;
  int jitter = 0;
  bool operator==(const LatencyStats&) const = default;
};

// The median is the upper middle of the sorted samples; the jitter is the mean absolute
// difference between consecutive samples in the order taken (truncated), 0 below two samples.
// No samples give zeros.
LatencyStats latencyStats(const QList<int>& samples);

// Megabits per second: bytes × 8 ÷ microseconds, 0 when no time has passed.
double throughputMbps(qint64 bytes, std::chrono::microseconds elapsed);

}  // namespace tervane::app
