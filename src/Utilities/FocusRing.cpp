#include "Utilities/FocusRing.h"

#include "Utilities/ContinuousCorners.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

void FocusRing::paintCapsule(QPainter &painter, const QRectF &capsuleRect, const QColor &color)
{
    painter.save();
    painter.setPen(QPen(color, 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ContinuousCorners::capsule(capsuleRect.adjusted(3, 3, -3, -3)));
    painter.restore();
}

void FocusRing::paintRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color)
{
    painter.save();
    painter.setPen(QPen(color, 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ContinuousCorners::roundedRect(rect.adjusted(3, 3, -3, -3), std::max<qreal>(radius - 3, 0)));
    painter.restore();
}
