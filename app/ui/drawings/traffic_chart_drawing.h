// The live traffic chart: grid, rate scale, time ticks and the two rate lines of a traffic series,
// as a pure geometry function and a paint function that draws exactly that.
#pragma once

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QPolygonF>
#include <QSizeF>
#include <QString>
#include <array>
#include <chrono>
#include <cstddef>
#include <vector>

class QPainter;

namespace tervane::app {

class TrafficSeries;

struct TrafficChartColors {
  QColor down;
  QColor up;
  QColor grid;
  QColor label;
};

// A text whose top edge is at `anchor.y()` and whose left edge (or right edge, `rightAligned`) is
// at `anchor.x()`. Measuring is left to the painter, so the geometry needs no fonts.
struct ChartLabel {
  QPointF anchor;
  QString text;
  bool rightAligned = false;
  bool operator==(const ChartLabel&) const = default;
};

struct ChartLine {
  QPolygonF points;
  QColor color;
  double width = 1;
};

struct TrafficChartGeometry {
  static constexpr double kTop = 14;
  static constexpr double kBottomMargin = 16;
  static constexpr double kLabelPixelSize = 10;

  double top = kTop;
  double bottom = 0;
  std::array<QLineF, 3> grid;  // top, middle, bottom
  QColor gridColor;
  double gridWidth = 1;
  double scale = 0;  // bytes per second at the top of the plot; 0 without a series
  // The scale's label first, then the time ticks; none without a series.
  std::vector<ChartLabel> labels;
  QColor labelColor;
  std::vector<ChartLine> lines;  // in painting order: upload, then download
};

// What the chart shows of a series: it changes when a poll adds a sample (about once a second),
// the series starts again or the language changes, and only then does the chart repaint; the
// controller's other announcements leave it as drawn.
struct TrafficChartContent {
  std::size_t samples = 0;
  std::chrono::microseconds lastOffset{-1};
  bool english = false;
  bool operator==(const TrafficChartContent&) const = default;
};
TrafficChartContent trafficChartContent(const TrafficSeries* series, bool english);

// The chart of `series` in an area of `size`; only the grid when `series` is null. The time
// ticks' units are English when `english`.
TrafficChartGeometry trafficChartGeometry(QSizeF size, const TrafficSeries* series,
                                          const TrafficChartColors& colors, bool english = false);
void paintTrafficChart(QPainter& painter, const TrafficChartGeometry& geometry);

}  // namespace tervane::app
