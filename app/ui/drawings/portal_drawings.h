// The drawings of the accelerate page's portal, each as a pure geometry function (size, phase and
// state in, plain shapes out) and a paint function that draws exactly what the geometry says: the
// orbit behind the rocket, the pulse rings around it, the exhaust flame and the progress ring.
#pragma once

#include <QBrush>
#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <array>

class QPainter;

namespace tervane::app {

// A repeating phase in 0…1 from any value (negative values wrap too).
double wrapPhase(double phase);

// A colour at `opacity` times its own alpha.
QColor withOpacity(const QColor& color, double opacity);

// --- Orbit: three flat ellipses under the rocket and three small sparkles.

struct OrbitRing {
  QRectF bounds;
  double lineWidth = 1;
  double opacity = 0;
};

struct OrbitSparkle {
  QPointF centre;
  double arm = 3;  // each of the four arms of the plus
  double opacity = 0;
};

struct OrbitGeometry {
  QColor color;
  std::array<OrbitRing, 3> rings;  // inner to outer
  std::array<OrbitSparkle, 3> sparkles;
  double sparkleLineWidth = 1.2;
};

OrbitGeometry orbitGeometry(QSizeF size, bool connected, const QColor& color);
void paintOrbit(QPainter& painter, const OrbitGeometry& geometry);

// --- Pulse: two rings that widen and fade around the centre, half a cycle apart.

struct PulseRing {
  QPointF centre;
  double radius = 0;
  double opacity = 0;
};

struct PulseGeometry {
  QColor color;
  double lineWidth = 2;
  std::array<PulseRing, 2> rings;
};

PulseGeometry pulseGeometry(QSizeF size, double phase, const QColor& color);
// How far the rocket moves up (negative) or down with the pulse.
double pulseBob(double phase);
void paintPulse(QPainter& painter, const PulseGeometry& geometry);

// --- Exhaust: a flame behind the rocket's nozzle and the particles it sheds. Shapes are in the
// flame's own frame: the nozzle at the origin, the flame pointing along +y; `anchor` and `angle`
// place that frame in the item.

// A soft ellipse filled by a radial gradient that fades out at its edge, brightest near the
// nozzle: cheap blur.
struct ExhaustGlow {
  QRectF bounds;
  QPointF focus;
  QGradientStops stops;
};

// A teardrop from `start` to `start + length` along the axis, widest a third of the way down,
// filled by a gradient along the axis.
struct ExhaustFlame {
  double start = 0;
  double length = 0;
  double halfWidth = 0;
  QGradientStops stops;
};

struct ExhaustParticle {
  double phase = 0;
  QPointF centre;
  double radius = 0;
  double opacity = 0;
};

struct ExhaustGeometry {
  QPointF anchor;
  double angle = 0;  // radians, clockwise on screen
  ExhaustGlow outer;
  ExhaustFlame inner;
  QColor particleColor;
  std::array<ExhaustParticle, 7> particles;
};

ExhaustGeometry exhaustGeometry(QSizeF size, double phase);
// From the flame's frame to the item's.
QTransform exhaustTransform(const ExhaustGeometry& geometry);
// The inner flame's outline in the flame's frame.
QPainterPath exhaustFlamePath(const ExhaustFlame& flame);
void paintExhaust(QPainter& painter, const ExhaustGeometry& geometry);
// The part of an item of `size` that the flame reaches at some phase when the item is turned by
// `turnDegrees` about its centre, out to whole pixels with a pixel to spare for the smoothing
// and kept within the item: the flame's item need be no larger, so each step repaints little.
QRectF exhaustReach(QSizeF size, double turnDegrees);

// --- Progress ring: an arc that goes round once per phase and breathes in length.

struct ProgressRingGeometry {
  QColor color;
  QRectF bounds;  // of the circle the arc lies on
  double lineWidth = 2;
  double startDegrees = 0;  // counter-clockwise from three o'clock, as QPainter::drawArc
  double spanDegrees = 0;   // negative: clockwise
};

ProgressRingGeometry progressRingGeometry(QSizeF size, double phase, const QColor& color);
void paintProgressRing(QPainter& painter, const ProgressRingGeometry& geometry);

}  // namespace tervane::app
