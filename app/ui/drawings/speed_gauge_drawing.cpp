/*
 * Lays out a speed dial from a size and a value, then paints it. The value picks the full scale,
 * the scale gives the fraction, and the fraction sets both the value arc and the needle, so the
 * two agree. Angles stay clockwise in the geometry and are negated only when handed to drawArc.
 */
#include "ui/drawings/speed_gauge_drawing.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tervane::app {
namespace {

QPointF onCircle(QPointF centre, double radius, double degrees) {
  const double radians = degrees * std::numbers::pi / 180;
  return {centre.x() + radius * std::cos(radians), centre.y() + radius * std::sin(radians)};
}

}  // namespace

QRectF SpeedGaugeGeometry::arcBounds() const {
  return {centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius};
}

// The limits belong to the lower scale: 100 stays on 100, while 100.5 moves to 300. The result is
// never zero, so it can be divided by.
int gaugeFullScale(double mbps) {
  if (mbps <= 100) return 100;
  if (mbps <= 300) return 300;
  return 1000;
}

SpeedGaugeGeometry speedGaugeGeometry(QSizeF size, double mbps, const SpeedGaugeColors& colors) {
  const double w = size.width();
  const double h = size.height();
  SpeedGaugeGeometry out;
  out.colors = colors;
  out.centre = QPointF(w / 2, 0.55 * h);
  // The centre is 0.55 h below the top edge, so half of min(w, 1.1 h) is the largest radius that
  // crosses neither the top nor the sides; 18 units are then held back. A 200 by 200 item gives a
  // radius of 82.
  out.radius = std::min(w, 1.1 * h) / 2 - 18;
  out.fullScale = gaugeFullScale(mbps);
  // Values above 1000 stop at the end of the track, and negative ones at its start.
  const double fraction = std::clamp(mbps / out.fullScale, 0.0, 1.0);
  out.valueSweep = fraction * out.trackSweep;
  for (int i = 0; i < 5; ++i) {
    const double angle = out.startAngle + i * out.trackSweep / 4;
    // The three scales all divide evenly by four, so the rounding loses nothing: 300 gives 0, 75,
    // 150, 225 and 300.
    out.labels[i] = {QString::number(std::lround(out.fullScale * i / 4.0)),
                     onCircle(out.centre, out.radius - 26, angle)};
  }
  // A value of 50 on the 100 scale sweeps 135 degrees, which puts the needle at 270: straight up,
  // since y points down.
  const double needleAngle = out.startAngle + out.valueSweep;
  out.needle = QLineF(onCircle(out.centre, out.radius / 2, needleAngle),
                      onCircle(out.centre, out.radius - 36, needleAngle));
  return out;
}

void paintSpeedGauge(QPainter& painter, const SpeedGaugeGeometry& geometry) {
  if (geometry.radius <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  const QRectF bounds = geometry.arcBounds();
  // Qt counts arcs counter-clockwise in sixteenths of a degree.
  const auto sixteenths = [](double degrees) {
    return static_cast<int>(std::lround(degrees * 16));
  };
  painter.setPen(QPen(geometry.colors.track, geometry.trackWidth, Qt::SolidLine, Qt::RoundCap));
  painter.drawArc(bounds, sixteenths(-geometry.startAngle), sixteenths(-geometry.trackSweep));
  if (geometry.valueSweep > 0) {
    painter.setPen(QPen(geometry.colors.value, geometry.trackWidth, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(bounds, sixteenths(-geometry.startAngle), sixteenths(-geometry.valueSweep));
  }

  QFont font = painter.font();
  font.setPixelSize(static_cast<int>(geometry.labelSize));
  painter.setFont(font);
  painter.setPen(geometry.colors.label);
  const QFontMetricsF metrics(font);
  for (const GaugeLabel& label : geometry.labels) {
    const QSizeF extent(metrics.horizontalAdvance(label.text), metrics.height());
    // The box has the measured size of the text and is centred on the label's point, so short and
    // long numbers sit evenly about their place on the dial.
    const QRectF box(label.centre.x() - extent.width() / 2, label.centre.y() - extent.height() / 2,
                     extent.width(), extent.height());
    painter.drawText(box, Qt::AlignCenter, label.text);
  }

  painter.setPen(QPen(geometry.colors.needle, geometry.needleWidth, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(geometry.needle);
  painter.restore();
}

}  // namespace tervane::app
