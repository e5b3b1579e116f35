/*
 * Draws ellipses and polylines as one batch of straight, flat-ended segments, and hands the shape
 * to Qt's own curve or polyline drawing where batching does not pay or would show. The width of
 * the pen decides the route, and for polylines its opacity too. Both functions change the
 * painter's pen, and on some routes its brush, without putting them back, so a caller that needs
 * its old state wraps the call in save and restore.
 */
#include "ui/drawings/fast_strokes.h"

#include <QLineF>
#include <QPainter>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tervane::app {
namespace {

constexpr double kPi = std::numbers::pi;

QPen flatPen(const QPen& pen) {
  QPen flat = pen;
  flat.setCapStyle(Qt::FlatCap);
  return flat;
}

}  // namespace

void strokeEllipse(QPainter& painter, const QRectF& bounds, const QPen& pen) {
  if (pen.widthF() <= 1 || bounds.isEmpty()) {
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(bounds);
    return;
  }
  const double rx = bounds.width() / 2;
  const double ry = bounds.height() / 2;
  // Pieces of about 4 pixels: on a radius of 100 the chord is 0.02 pixels off the curve.
  const double perimeter = kPi * (rx + ry);
  // A circle of radius 100 has a perimeter of 628.3, which gives 158 pieces. The lower bound of 16
  // keeps tiny ellipses round, and the upper bound caps the work on huge ones.
  const int count = std::clamp(static_cast<int>(std::ceil(perimeter / 4)), 16, 512);
  const QPointF centre = bounds.center();
  QVarLengthArray<QLineF, 256> pieces;
  QPointF previous(centre.x() + rx, centre.y());
  // The first piece starts at angle 0 and the last ends at a full turn, so the outline closes
  // without an extra segment.
  for (int i = 1; i <= count; ++i) {
    const double angle = 2 * kPi * i / count;
    const QPointF next(centre.x() + rx * std::cos(angle), centre.y() + ry * std::sin(angle));
    pieces.append(QLineF(previous, next));
    previous = next;
  }
  painter.setPen(flatPen(pen));
  painter.drawLines(pieces.constData(), static_cast<int>(pieces.size()));
}

void strokePolyline(QPainter& painter, const QPolygonF& points, const QPen& pen) {
  if (points.size() < 2) return;
  if (pen.color().alpha() < 255 || pen.widthF() <= 1) {
    QPen joined = pen;
    joined.setJoinStyle(Qt::RoundJoin);
    painter.setPen(joined);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(points);
    return;
  }
  QVarLengthArray<QLineF, 512> pieces;
  for (qsizetype i = 1; i < points.size(); ++i) pieces.append(QLineF(points[i - 1], points[i]));
  painter.setPen(flatPen(pen));
  painter.drawLines(pieces.constData(), static_cast<int>(pieces.size()));

  // Octagons whose inner circle is the pen's half width: they also cover the faint seam where
  // two smoothed flat ends meet.
  const double radius = pen.widthF() / 2 / std::cos(kPi / 8);
  QPointF corners[8];
  QPointF offsets[8];
  for (int k = 0; k < 8; ++k) {
    // Corners sit 22.5 degrees off the axes. For a pen 2 wide the corner radius is 1.082, which
    // puts the flat sides exactly 1 from the centre.
    offsets[k] =
        QPointF(radius * std::cos(k * kPi / 4 + kPi / 8), radius * std::sin(k * kPi / 4 + kPi / 8));
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(pen.color());
  // Inner points only, so both ends of the line stay flat; a line of two points gets no octagon.
  for (qsizetype i = 1; i + 1 < points.size(); ++i) {
    for (int k = 0; k < 8; ++k) corners[k] = points[i] + offsets[k];
    painter.drawConvexPolygon(corners, 8);
  }
}

}  // namespace tervane::app
