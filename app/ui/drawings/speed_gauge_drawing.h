// The speed page's dial: a 270° track open at the bottom, the value arc over it on a scale of
// 100, 300 or 1000 Mbit/s, five scale labels and the needle, as a pure geometry function and a
// paint function that draws exactly that.
#pragma once

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <array>

class QPainter;

namespace tervane::app {

struct SpeedGaugeColors {
  QColor track;
  QColor value;
  QColor needle;
  QColor label;
};

struct GaugeLabel {
  QString text;
  QPointF centre;
};

struct SpeedGaugeGeometry {
  QPointF centre;
  double radius = 0;
  SpeedGaugeColors colors;
  // Angles in degrees, clockwise from the positive x axis (y points down).
  double startAngle = 135;
  double trackSweep = 270;
  double trackWidth = 10;
  int fullScale = 100;
  double valueSweep = 0;  // 0: no value arc
  std::array<GaugeLabel, 5> labels;
  double labelSize = 10;
  QLineF needle;
  double needleWidth = 4;

  QRectF arcBounds() const;
};

// 100 up to 100 Mbit/s, 300 up to 300, else 1000.
int gaugeFullScale(double mbps);
SpeedGaugeGeometry speedGaugeGeometry(QSizeF size, double mbps, const SpeedGaugeColors& colors);
void paintSpeedGauge(QPainter& painter, const SpeedGaugeGeometry& geometry);

}  // namespace tervane::app
