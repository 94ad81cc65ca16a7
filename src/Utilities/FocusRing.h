#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The keyboard focus ring of the shared controls: a 2 px capsule line 3 px inside the control's
// own capsule, in a colour that stands out on the fill, so it shows without changing the
// control's size.
namespace FocusRing {

void paintCapsule(QPainter &painter, const QRectF &capsuleRect, const QColor &color);

// The same ring inside a rounded rectangle of the given corner radius. Only the line is drawn:
// whatever brush the painter holds is left alone and never fills the control.
void paintRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color);

} // namespace FocusRing
