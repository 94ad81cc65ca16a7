#pragma once

#include <QColor>
#include <QPainterPath>

class QPainter;

// The keyboard focus ring of the shared controls: a 2 px line just inside the control's own
// shape, so it shows on any fill without changing the control's size.
namespace FocusRing {

void paint(QPainter &painter, const QPainterPath &shape, const QColor &color);

} // namespace FocusRing
