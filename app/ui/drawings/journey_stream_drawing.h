// One stream of the journey flow: a faint vertical track with four dots moving along it, each
// trailing a short tail, as a pure geometry function and a paint function that draws exactly that.
#pragma once

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QSizeF>
#include <array>

class QPainter;

namespace tervane::app {

struct StreamDot {
  double phase = 0;
  QPointF centre;
  QLineF tail;  // from the dot's centre back along where it came from, within the track
};

struct JourneyStreamGeometry {
  QColor color;
  QLineF track;
  double trackWidth = 2;
  double trackOpacity = 0.12;
  std::array<StreamDot, 4> dots;
  double tailWidth = 2;
  double tailOpacity = 0.45;
  double dotRadius = 2;
};

// `upward`: the dots move from the bottom to the top.
JourneyStreamGeometry journeyStreamGeometry(QSizeF size, double phase, bool upward,
                                            const QColor& color);
void paintJourneyStream(QPainter& painter, const JourneyStreamGeometry& geometry);

}  // namespace tervane::app
