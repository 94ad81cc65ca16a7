/*
 * Draws a fraction as an orange capsule laid over a track capsule. The widget holds the value and
 * the track colour and passes them to the static paint(), which needs no widget and can draw the
 * same bar with any painter.
 */
#include "Features/Collection/ProgressBar.h"

#include "Utilities/Accessibility.h"
#include "Utilities/Brand.h"
#include "Utilities/ContinuousCorners.h"

#include <QPainter>

#include <algorithm>

ProgressBar::ProgressBar(double value, const QColor &track, QWidget *parent)
    : QWidget(parent)
    , m_value(value)
    , m_track(track)
{
    setFixedHeight(int(height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The words still to go are written next to the bar; the bar itself says nothing more.
    Accessibility::hide(this);
}

void ProgressBar::setValue(double value)
{
    if (m_value == value)
        return;
    m_value = value;
    update();
}

qreal ProgressBar::fillWidth(qreal width, double value)
{
    // NaN fails the comparison and so becomes 0, which std::clamp would not promise.
    const double clamped = value > 0 ? std::min(value, 1.0) : 0.0;
    // On a bar 100 wide, 0.05 gives 5 and is raised to 8, while 0.5 gives 50.
    return std::max(minimumFill, width * clamped);
}

void ProgressBar::paint(QPainter &painter, const QRectF &frame, double value, const QColor &track)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawPath(ContinuousCorners::capsule(frame));
    painter.setBrush(Brand::orange);
    const QRectF fill(frame.topLeft(), QSizeF(fillWidth(frame.width(), value), frame.height()));
    painter.drawPath(ContinuousCorners::capsule(fill));
    painter.restore();
}

QSize ProgressBar::sizeHint() const
{
    return QSize(100, int(height));
}

void ProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_value, m_track);
}
