/*
 * Paints one antialiased circle without an outline that fills a fixed square widget, and repaints
 * only when the colour really changes.
 */
#include "Utilities/StatusDot.h"

#include "Utilities/Accessibility.h"

#include <QPainter>

#include <cmath>

StatusDot::StatusDot(qreal diameter, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    // Rounded up to whole pixels: a diameter of 7.5 gives an 8 pixel dot.
    const int side = int(std::ceil(diameter));
    setFixedSize(side, side);
    Accessibility::hide(this);
}

void StatusDot::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawEllipse(QRectF(rect()));
}
