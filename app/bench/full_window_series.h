// A full six-hour window of one-second polls (21,600 samples) with rates that rise and fall, as
// the live chart meets it after hours connected.
#pragma once

#include <QDateTime>
#include <cmath>

#include "sources/traffic/traffic_series.h"

namespace tervane::app::bench {

inline const tervane::app::TrafficSeries& fullWindow() {
  static const tervane::app::TrafficSeries series = [] {
    tervane::app::TrafficSeries out;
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

}  // namespace tervane::app::bench
