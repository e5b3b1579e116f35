/*
 * Turns a traffic series into grid lines, labels and two polylines, then paints them. The geometry
 * function does all the scaling, so the paint function needs no access to the series. Without a
 * series only the grid comes out; with too few points the labels are added but no lines.
 */
#include "ui/drawings/traffic_chart_drawing.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "sources/traffic/traffic_series.h"
#include "ui/drawings/fast_strokes.h"

namespace tervane::app {

TrafficChartContent trafficChartContent(const TrafficSeries* series, bool english) {
  TrafficChartContent content;
  content.english = english;
  // back() on an empty list is undefined, so a null or empty series leaves the count and offset at
  // their defaults.
  if (series && !series->samples().empty()) {
    content.samples = series->samples().size();
    content.lastOffset = series->samples().back().offset;
  }
  return content;
}

TrafficChartGeometry trafficChartGeometry(QSizeF size, const TrafficSeries* series,
                                          const TrafficChartColors& colors, bool english) {
  const double w = size.width();
  TrafficChartGeometry out;
  out.bottom = size.height() - TrafficChartGeometry::kBottomMargin;
  const double middle = (out.top + out.bottom) / 2;
  out.grid = {QLineF(0, out.top, w, out.top), QLineF(0, middle, w, middle),
              QLineF(0, out.bottom, w, out.bottom)};
  out.gridColor = colors.grid;
  out.labelColor = colors.label;
  if (!series) return out;

  // One bucket per 3 units of width.
  const int count = std::max(2, static_cast<int>(std::floor(w / 3)));
  const QList<TrafficPoint> points = series->downsample(count);
  // Both directions share one scale, so their heights can be compared. It comes from the
  // downsampled points, so the highest one drawn touches the top line. The floor of 1024 keeps an
  // idle series flat at the bottom and the division below away from zero.
  double scale = 1024;
  for (const auto& point : points) scale = std::max({scale, point.up, point.down});
  out.scale = scale;

  out.labels.push_back({QPointF(w, 0), rateLabel(scale), true});
  for (const auto& tick : series->ticks(english)) {
    // A tick in the last tenth of the width has its text end at the anchor, so that it does not
    // run past the right edge.
    out.labels.push_back(
        {QPointF(w * tick.position, out.bottom + 3), tick.label, tick.position > 0.9});
  }

  if (points.size() < 2) return out;
  const double height = out.bottom - out.top;
  QPolygonF up;
  QPolygonF down;
  up.reserve(points.size());
  down.reserve(points.size());
  for (const auto& point : points) {
    // Values grow upwards from the bottom line: 512 on a scale of 2048 with a height of 100 lies
    // 25 units above it.
    up.append(QPointF(point.x * w, out.bottom - point.up / scale * height));
    down.append(QPointF(point.x * w, out.bottom - point.down / scale * height));
  }
  out.lines.push_back({up, colors.up, 1.5});
  // Added last, so the thicker download line is painted over the upload line where they cross.
  out.lines.push_back({down, colors.down, 2});
  return out;
}

void paintTrafficChart(QPainter& painter, const TrafficChartGeometry& geometry) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Grid lines are 1 unit wide on whole units: crisp without smoothing.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(geometry.gridColor, geometry.gridWidth));
  painter.drawLines(geometry.grid.data(), static_cast<int>(geometry.grid.size()));
  painter.setRenderHint(QPainter::Antialiasing);

  if (!geometry.labels.empty()) {
    QFont font = painter.font();
    font.setPixelSize(static_cast<int>(TrafficChartGeometry::kLabelPixelSize));
    painter.setFont(font);
    painter.setPen(geometry.labelColor);
    // A box wide enough for any label, on the anchor's side.
    constexpr double kBox = 200;
    for (const auto& label : geometry.labels) {
      // A right-aligned label at x = 300 gets a box from 100 to 300, so its text ends exactly at
      // the anchor without being measured.
      const QRectF box(label.rightAligned ? label.anchor.x() - kBox : label.anchor.x(),
                       label.anchor.y(), kBox, 4 * TrafficChartGeometry::kLabelPixelSize);
      painter.drawText(box, Qt::AlignTop | (label.rightAligned ? Qt::AlignRight : Qt::AlignLeft),
                       label.text);
    }
  }

  for (const auto& line : geometry.lines) {
    strokePolyline(painter, line.points,
                   QPen(line.color, line.width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
  }
  painter.restore();
}

}  // namespace tervane::app
