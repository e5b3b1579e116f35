/*
 * Turns a run's figures into a JSON record and back, and computes those figures from raw samples
 * and byte counts. Reading is strict about type but lenient about absence: a missing or null
 * measurement stays unset, a value of the wrong type throws, and the finish time is the one
 * required key. The two arithmetic functions keep no state, so the tester can call them repeatedly
 * while a run is still going on.
 */
#include "sources/speedtest/speed_result.h"

#include <algorithm>
#include <cstdlib>

#include "core/domain/local_time.h"
#include "core/failures.h"

namespace tervane::app {

namespace {

[[noreturn]] void invalid(const char* key) {
  throw FormatFailure(QStringLiteral("测速记录无效：%1").arg(QLatin1String(key)));
}

template <typename T>
nlohmann::ordered_json orNull(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

std::optional<double> numberAt(const nlohmann::json& json, const char* key) {
  const auto found = json.find(key);
  if (found == json.end() || found->is_null()) return std::nullopt;
  if (!found->is_number()) invalid(key);
  return found->get<double>();
}

// Stricter than numberAt: 12.0 is a floating-point value to the JSON library and is refused here,
// while numberAt accepts both 12 and 12.5.
std::optional<int> integerAt(const nlohmann::json& json, const char* key) {
  const auto found = json.find(key);
  if (found == json.end() || found->is_null()) return std::nullopt;
  if (!found->is_number_integer()) invalid(key);
  return found->get<int>();
}

}  // namespace

nlohmann::ordered_json SpeedResult::toJson() const {
  return {{"down", orNull(down)},        {"up", orNull(up)},
          {"latency", orNull(latency)},  {"jitter", orNull(jitter)},
          {"viaProxy", viaProxy},        {"at", localIsoText(at).toStdString()},
          {"route", route.toStdString()}};
}

SpeedResult SpeedResult::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw FormatFailure(QStringLiteral("测速记录无效"));
  SpeedResult result;
  result.down = numberAt(json, "down");
  result.up = numberAt(json, "up");
  result.latency = integerAt(json, "latency");
  result.jitter = integerAt(json, "jitter");
  const auto viaProxy = json.find("viaProxy");
  if (viaProxy != json.end() && !viaProxy->is_null()) {
    if (!viaProxy->is_boolean()) invalid("viaProxy");
    result.viaProxy = viaProxy->get<bool>();
  }
  const auto at = json.find("at");
  // invalid() does not return, so the lines below can rely on `at` being text.
  if (at == json.end() || !at->is_string()) invalid("at");
  const auto time = parseIsoTime(QString::fromStdString(at->get<std::string>()));
  if (!time) invalid("at");
  result.at = *time;
  const auto route = json.find("route");
  if (route != json.end() && !route->is_null()) {
    if (!route->is_string()) invalid("route");
    result.route = QString::fromStdString(route->get<std::string>());
  }
  return result;
}

LatencyStats latencyStats(const QList<int>& samples) {
  if (samples.isEmpty()) return {};
  QList<int> sorted = samples;
  std::sort(sorted.begin(), sorted.end());
  LatencyStats stats;
  // With 10, 20, 30 and 40 this takes index 2, so 30.
  stats.median = sorted[sorted.size() / 2];
  if (samples.size() >= 2) {
    qint64 sum = 0;
    // Walks the samples as taken, not the sorted copy: 10, 30, 20 gives (20 + 10) / 2 = 15,
    // whereas sorting would give 10.
    for (qsizetype i = 1; i < samples.size(); ++i) sum += std::abs(samples[i] - samples[i - 1]);
    stats.jitter = static_cast<int>(sum / (samples.size() - 1));
  }
  return stats;
}

double throughputMbps(qint64 bytes, std::chrono::microseconds elapsed) {
  if (elapsed.count() <= 0) return 0;
  return static_cast<double>(bytes) * 8.0 / static_cast<double>(elapsed.count());
}

}  // namespace tervane::app
