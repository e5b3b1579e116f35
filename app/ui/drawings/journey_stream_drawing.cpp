#include "ui/drawings/journey_stream_drawing.h"

#include <QPainter>
#include <algorithm>

#include "ui/drawings/portal_drawings.h"

namespace tervane::app {

JourneyStreamGeometry journeyStreamGeometry(QSizeF size, double phase, bool upward,
                                            const QColor& color) {
  constexpr double kTail = 7;
  const double w = size.width();
  const double h = size.height();
  const double x = w / 2;
  const double trackTop = 2;
  const double trackBottom = h - 2;

  JourneyStreamGeometry out;
  out.color = color;
  out.track = QLineF(x, trackTop, x, trackBottom);
  for (int i = 0; i < 4; ++i) {
    const double p = wrapPhase(phase + i / 4.0);
    const double y = (upward ? 1 - p : p) * (h - 6) + 3;
    // The tail lies on the side the dot comes from: above a falling dot, below a rising one.
    const double from = upward ? std::min(y + kTail, trackBottom) : std::max(y - kTail, trackTop);
    out.dots[i] = {p, QPointF(x, y), QLineF(x, y, x, from)};
  }
  return out;
}

void paintJourneyStream(QPainter& painter, const JourneyStreamGeometry& geometry) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(withOpacity(geometry.color, geometry.trackOpacity), geometry.trackWidth,
                      Qt::SolidLine, Qt::FlatCap));
  painter.drawLine(geometry.track);
  const QPen tailPen(withOpacity(geometry.color, geometry.tailOpacity), geometry.tailWidth,
                     Qt::SolidLine, Qt::RoundCap);
  painter.setBrush(geometry.color);
  // Each dot over its own tail, the next dot's tail over the one before.
  for (const auto& dot : geometry.dots) {
    painter.setPen(tailPen);
    painter.drawLine(dot.tail);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(dot.centre, geometry.dotRadius, geometry.dotRadius);
  }
  painter.restore();
}

}  // namespace tervane::app
