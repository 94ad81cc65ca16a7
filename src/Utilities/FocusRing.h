#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The keyboard focus ring of the shared controls: a 2 px line 3 px inside the control's own
// shape, in a colour that stands out on the fill, so it shows without changing the control's
// size.
namespace FocusRing {

void paintCapsule(QPainter &painter, const QRectF &capsuleRect, const QColor &color);
// The same inside a rounded rectangle with continuous corners of `radius`. Only the line is
// drawn: whatever brush the painter holds is left alone and never fills the control.
void paintRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color);

} // namespace FocusRing
