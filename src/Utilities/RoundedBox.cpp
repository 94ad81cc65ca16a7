/*
 * Paints a filled shape behind its children and, when a field has been named, a focus ring around
 * it. The sign of the radius picks capsule or rounded rectangle for both fill and ring, so their
 * outlines match.
 */
#include "Utilities/RoundedBox.h"

#include "Utilities/ContinuousCorners.h"
#include "Utilities/FocusRing.h"

#include <QPainter>
#include <QVBoxLayout>

RoundedBox::RoundedBox(const QColor &fill, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_radius(radius)
{ }

RoundedBox::RoundedBox(const QColor &fill, qreal radius, int horizontalPadding, int verticalPadding, QWidget *parent)
    : RoundedBox(fill, radius, parent)
{
    // Constructing the layout with the box as parent installs it and gives the box ownership.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    column->setSpacing(0);
}

QVBoxLayout *RoundedBox::column() const
{
    // The cast gives null when there is no layout or when the caller installed one of another
    // kind.
    return qobject_cast<QVBoxLayout *>(layout());
}

void RoundedBox::ringFocusOf(QWidget *field)
{
    m_focusField = field;
    FocusRing::follow(field, this);
}

void RoundedBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    p.fillPath(
        m_radius < 0 ? ContinuousCorners::capsule(bounds) : ContinuousCorners::roundedRect(bounds, m_radius), m_fill);
    // Read at paint time, so the ring needs a repaint whenever the field's focus changes.
    if (m_focusField && m_focusField->hasFocus()) {
        if (m_radius < 0)
            FocusRing::paintCapsule(p, bounds);
        else
            FocusRing::paintRounded(p, bounds, m_radius);
    }
}
