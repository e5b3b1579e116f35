// Strokes drawn through the quick paths of Qt's raster engine. A pen wider than one pixel on a
// curve or a joined polyline goes through the general stroker and the scanline filler, which is
// ten times slower and, for a chart line that zigzags across the plot, takes milliseconds; single
// straight lines with flat ends have a direct rasteriser.
#pragma once

#include <QPen>
#include <QPolygonF>
#include <QRectF>

class QPainter;

namespace tervane::app {

// The ellipse inside `bounds` as short straight pieces (closer than a twentieth of a pixel to the
// curve); a pen of at most one pixel draws the curve itself, which is quick already.
void strokeEllipse(QPainter& painter, const QRectF& bounds, const QPen& pen);

// A polyline with round joins and flat ends: flat pieces plus a small disc at each inner point,
// which together are exactly the round-joined line. Pieces overlap at the joins, so a colour
// that is not opaque takes the general (slow) path to stay even.
void strokePolyline(QPainter& painter, const QPolygonF& points, const QPen& pen);

}  // namespace tervane::app
