#include "Utilities/FocusRing.h"

#include <QPainter>
#include <QPen>

void FocusRing::paint(QPainter &painter, const QPainterPath &shape, const QColor &color)
{
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    // Twice the width, clipped to the shape: the visible half lies inside it.
    painter.setPen(QPen(color, 4.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}
