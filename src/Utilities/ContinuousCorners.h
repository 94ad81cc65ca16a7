#pragma once

#include <QPainterPath>
#include <QRectF>

// Rounded rectangles and capsules with continuous corners: the curvature eases into each
// straight edge instead of jumping from a line to a circular arc. Every rounded shape of the
// screens is drawn through here.
namespace ContinuousCorners {

// `rect` with corners of nominal radius `radius` (at most half the shorter side). The smoothing
// takes about 1.53 × radius of each edge; where the edges are too short for that, the corners are
// circular arcs of that radius.
QPainterPath roundedRect(const QRectF &rect, qreal radius);

// The capsule filling `rect`: fully rounded on its shorter sides.
QPainterPath capsule(const QRectF &rect);

} // namespace ContinuousCorners
