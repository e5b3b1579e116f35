/*
 * Turns an item's size and, for the moving drawings, a phase into plain shapes, then paints them
 * with QPainter. Nothing is kept between calls: the caller hands a geometry function's result to
 * the matching paint function, and equal inputs give equal shapes. Phases pass through wrapPhase
 * first, so a running count works as well as a fraction. Each paint function brackets its work in
 * save and restore, so its pens, brushes and transforms do not leak out.
 */
#include "ui/drawings/portal_drawings.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/drawings/fast_strokes.h"

namespace tervane::app {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// The shorter edge, so that shapes scaled by it keep their proportions in a long item. The floor
// at zero covers an invalid QSizeF, whose edges are -1.
double side(QSizeF size) {
  return std::max(0.0, std::min(size.width(), size.height()));
}

QColor rgba(int red, int green, int blue, double opacity) {
  QColor color(red, green, blue);
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

}  // namespace

// Keeps the distance above the next lower whole number, so 2.25 gives 0.25 and -0.25 gives 0.75.
// The result is at least 0 and below 1; infinities and NaN become 0 instead of spreading into the
// geometry.
double wrapPhase(double phase) {
  if (!std::isfinite(phase)) return 0;
  const double wrapped = phase - std::floor(phase);
  return wrapped >= 1 ? 0 : wrapped;  // rounding can land on 1 for tiny negatives
}

QColor withOpacity(const QColor& color, double opacity) {
  QColor out = color;
  out.setAlphaF(static_cast<float>(color.alphaF() * std::clamp(opacity, 0.0, 1.0)));
  return out;
}

// --- Orbit

OrbitGeometry orbitGeometry(QSizeF size, bool connected, const QColor& color) {
  constexpr double kWidths[] = {140, 178, 216};
  constexpr double kHeights[] = {34, 51, 68};
  constexpr QPointF kSparkles[] = {{0.15, 0.32}, {0.85, 0.23}, {0.88, 0.60}};
  const double ringOpacity = connected ? 0.21 : 0.12;
  const QPointF centre(size.width() / 2, size.height() * 0.78);

  OrbitGeometry out;
  out.color = color;
  // Opacity falls by 0.035 per ring outwards: 0.21, 0.175 and 0.14 when connected. Ring sizes are
  // fixed units that do not grow with the item; only their centre follows its size.
  for (int i = 0; i < 3; ++i) {
    out.rings[i] = {
        QRectF(centre.x() - kWidths[i] / 2, centre.y() - kHeights[i] / 2, kWidths[i], kHeights[i]),
        i == 0 ? 1.8 : 1.0, ringOpacity - 0.035 * i};
    out.sparkles[i] = {QPointF(kSparkles[i].x() * size.width(), kSparkles[i].y() * size.height()),
                       3, connected ? 0.55 : 0.25};
  }
  return out;
}

void paintOrbit(QPainter& painter, const OrbitGeometry& geometry) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  for (const auto& ring : geometry.rings) {
    strokeEllipse(painter, ring.bounds,
                  QPen(withOpacity(geometry.color, ring.opacity), ring.lineWidth));
  }
  for (const auto& sparkle : geometry.sparkles) {
    painter.setPen(QPen(withOpacity(geometry.color, sparkle.opacity), geometry.sparkleLineWidth,
                        Qt::SolidLine, Qt::RoundCap));
    const QPointF c = sparkle.centre;
    painter.drawLine(QPointF(c.x() - sparkle.arm, c.y()), QPointF(c.x() + sparkle.arm, c.y()));
    painter.drawLine(QPointF(c.x(), c.y() - sparkle.arm), QPointF(c.x(), c.y() + sparkle.arm));
  }
  painter.restore();
}

// --- Pulse

PulseGeometry pulseGeometry(QSizeF size, double phase, const QColor& color) {
  const QPointF centre(size.width() / 2, size.height() / 2);
  const double p0 = wrapPhase(phase);
  PulseGeometry out;
  out.color = color;
  for (int i = 0; i < 2; ++i) {
    // The second ring is half a cycle ahead of the first. At p = 0.5 a ring has a radius of 0.43
    // of the shorter edge and an opacity of 0.08; it has faded out by the time it jumps back to
    // the small radius.
    const double p = wrapPhase(p0 + 0.5 * i);
    out.rings[i] = {centre, (0.34 + 0.18 * p) * side(size), 0.32 * (1 - p) * (1 - p)};
  }
  return out;
}

double pulseBob(double phase) {
  // With y pointing down, a phase of 0.25 gives 3.5 units down and 0.75 gives 3.5 units up.
  return 3.5 * std::sin(kTwoPi * wrapPhase(phase));
}

void paintPulse(QPainter& painter, const PulseGeometry& geometry) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  for (const auto& ring : geometry.rings) {
    const QRectF bounds(ring.centre.x() - ring.radius, ring.centre.y() - ring.radius,
                        2 * ring.radius, 2 * ring.radius);
    strokeEllipse(painter, bounds,
                  QPen(withOpacity(geometry.color, ring.opacity), geometry.lineWidth));
  }
  painter.restore();
}

// --- Exhaust

ExhaustGeometry exhaustGeometry(QSizeF size, double phase) {
  const double s = side(size);
  const double p = wrapPhase(phase);
  // The flicker terms use whole multiples of this angle, so the flame has the same shape at both
  // ends of the cycle; a fractional multiple would make it jump when the phase wraps.
  const double a = kTwoPi * p;
  // Three unrelated periods so that the flicker does not look like a pulse.
  const double outerFlicker =
      0.07 * std::sin(3 * a) + 0.04 * std::sin(7 * a) + 0.05 * std::sin(2 * a);

  ExhaustGeometry out;
  out.anchor = QPointF(0.235 * size.width(), 0.79 * size.height());
  out.angle = 0.695;

  // Starts a little under the nozzle so that no seam shows between rocket and flame.
  const double outerStart = -0.04 * s;
  const double outerLength = 0.23 * s * (1 + outerFlicker);
  const double outerHalfWidth = 0.1 * s * (1 + 0.3 * outerFlicker);
  out.outer.bounds = QRectF(-outerHalfWidth, outerStart, 2 * outerHalfWidth, outerLength);
  out.outer.focus = QPointF(0, outerStart + 0.25 * outerLength);
  out.outer.stops = {{0.0, rgba(0x9F, 0xD0, 0xFF, 0.7)},
                     {0.45, rgba(0x4F, 0x8D, 0xF5, 0.38)},
                     {1.0, rgba(0x3A, 0x6F, 0xE8, 0.0)}};

  out.inner.start = -0.01 * s;
  // The core follows the glow with a faster flicker of its own and stays inside it.
  out.inner.length = 0.7 * outerLength * (1 + 0.1 * std::sin(7 * a + 1));
  out.inner.halfWidth = 0.04 * s;
  out.inner.stops = {{0.0, rgba(0xF2, 0xF8, 0xFF, 0.95)},
                     {0.35, rgba(0xA8, 0xD4, 0xFF, 0.80)},
                     {1.0, rgba(0x5B, 0x9B, 0xFF, 0.0)}};

  out.particleColor = QColor(0x6F, 0xAE, 0xFF);
  for (int i = 0; i < 7; ++i) {
    // The particles are a seventh of a cycle apart. Each travels from 0.06 to 0.20 of the shorter
    // edge while it shrinks and fades, and it is transparent by the end of its run, so its leap
    // back to the nozzle is not seen as a streak.
    const double q = wrapPhase(p + i / 7.0);
    const double along = 0.06 * s + 0.14 * s * q;
    const double across = 0.05 * s * std::sin(kTwoPi * (1.3 * q + 0.37 * i));
    out.particles[i] = {q, QPointF(across, along), 0.018 * s * (1 - 0.45 * q),
                        0.48 * (1 - q) * (1 - q)};
  }
  return out;
}

QTransform exhaustTransform(const ExhaustGeometry& geometry) {
  QTransform transform;
  // Qt applies the later call to the points first: they are rotated about the nozzle, then moved
  // to the anchor. The other order would swing the anchor itself round the item's origin.
  transform.translate(geometry.anchor.x(), geometry.anchor.y());
  transform.rotateRadians(geometry.angle);
  return transform;
}

QPainterPath exhaustFlamePath(const ExhaustFlame& flame) {
  const double top = flame.start;
  const double length = flame.length;
  const double w = flame.halfWidth;
  const double widest = top + length / 3;
  const double tip = top + length;
  // Runs down the right side to the tip and back up the left as its mirror image. The control
  // points around the widest level share its x, so the sides pass it without a kink. With start 0
  // and length 30 it is widest at y = 10.
  QPainterPath path(QPointF(0, top));
  path.cubicTo(QPointF(0.55 * w, top), QPointF(w, widest - 0.12 * length), QPointF(w, widest));
  path.cubicTo(QPointF(w, widest + 0.25 * length), QPointF(0.3 * w, top + 0.85 * length),
               QPointF(0, tip));
  path.cubicTo(QPointF(-0.3 * w, top + 0.85 * length), QPointF(-w, widest + 0.25 * length),
               QPointF(-w, widest));
  path.cubicTo(QPointF(-w, widest - 0.12 * length), QPointF(-0.55 * w, top), QPointF(0, top));
  return path;
}

void paintExhaust(QPainter& painter, const ExhaustGeometry& geometry) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setTransform(exhaustTransform(geometry), true);
  painter.setPen(Qt::NoPen);

  // The gradient spans the ellipse's own box, so a round gradient becomes an oval one.
  const QRectF& box = geometry.outer.bounds;
  if (!box.isEmpty()) {
    // ObjectBoundingMode reads coordinates as fractions of the box: for a box starting at -4 and
    // 20 high, a focus at y = 1 becomes 0.25. The empty check above keeps these divisions away
    // from zero.
    const QPointF focus((geometry.outer.focus.x() - box.left()) / box.width(),
                        (geometry.outer.focus.y() - box.top()) / box.height());
    QRadialGradient glow(QPointF(0.5, 0.5), 0.5, focus);
    glow.setCoordinateMode(QGradient::ObjectBoundingMode);
    glow.setStops(geometry.outer.stops);
    painter.setBrush(glow);
    painter.drawEllipse(box);
  }

  const ExhaustFlame& inner = geometry.inner;
  QLinearGradient core(QPointF(0, inner.start), QPointF(0, inner.start + inner.length));
  core.setStops(inner.stops);
  painter.setBrush(core);
  painter.drawPath(exhaustFlamePath(inner));

  for (const auto& particle : geometry.particles) {
    painter.setBrush(withOpacity(geometry.particleColor, particle.opacity));
    painter.drawEllipse(particle.centre, particle.radius, particle.radius);
  }
  painter.restore();
}

QRectF exhaustReach(QSizeF size, double turnDegrees) {
  const QRectF item(QPointF(0, 0), size);
  const QPointF centre = item.center();
  QTransform turn;
  turn.translate(centre.x(), centre.y());
  turn.rotate(turnDegrees);
  turn.translate(-centre.x(), -centre.y());
  QRectF reach;
  // The flicker's periods are whole fractions of the phase, so 240 samples see every extreme
  // to well under a pixel.
  constexpr int kSamples = 240;
  for (int step = 0; step < kSamples; ++step) {
    const ExhaustGeometry geometry = exhaustGeometry(size, static_cast<double>(step) / kSamples);
    QPainterPath shapes;
    shapes.addEllipse(geometry.outer.bounds);
    shapes.addPath(exhaustFlamePath(geometry.inner));
    for (const auto& particle : geometry.particles) {
      shapes.addEllipse(particle.centre, particle.radius, particle.radius);
    }
    // The left transform applies first: from the flame's frame to the item, then the item's turn.
    // Uniting the bounds of the samples gives one rectangle for the whole cycle, so it need not
    // change from step to step.
    reach |= (exhaustTransform(geometry) * turn).map(shapes).boundingRect();
  }
  const QRectF spare = reach.adjusted(-1, -1, 1, 1);
  const QRectF whole(QPointF(std::floor(spare.left()), std::floor(spare.top())),
                     QPointF(std::ceil(spare.right()), std::ceil(spare.bottom())));
  return whole & item;
}

// --- Progress ring

ProgressRingGeometry progressRingGeometry(QSizeF size, double phase, const QColor& color) {
  const double p = wrapPhase(phase);
  ProgressRingGeometry out;
  out.color = color;
  // The stroke stays inside the item.
  const double radius = std::max(0.0, side(size) / 2 - out.lineWidth);
  const QPointF centre(size.width() / 2, size.height() / 2);
  // With a shorter edge of 40 and a line width of 2 the radius is 18, so the stroke's outer edge
  // lies at 19 of the 20 available.
  out.bounds = QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  out.startDegrees = 90 - 360 * p;
  // The length swings between 40 and 160 degrees and is 100 at both ends of the cycle, so the loop
  // closes without a jump. The minus sign makes the arc run clockwise from its start.
  out.spanDegrees = -(100 + 60 * std::sin(kTwoPi * p));
  return out;
}

void paintProgressRing(QPainter& painter, const ProgressRingGeometry& geometry) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(geometry.color, geometry.lineWidth, Qt::SolidLine, Qt::RoundCap));
  painter.drawArc(geometry.bounds, qRound(geometry.startDegrees * 16),
                  qRound(geometry.spanDegrees * 16));
  painter.restore();
}

}  // namespace tervane::app
