/*
 * Paints an arc whose start is computed from the shared animation clock at each repaint. A timer
 * that is stopped on hiding and the clock's own signal merely ask for repaints, so a late frame
 * makes the turn coarser but not slower.
 */
#include "Utilities/Spinner.h"

#include "Utilities/Accessibility.h"
#include "Utilities/Animation.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr int frameMs = 33;
constexpr qreal turnMs = 1000;
} // namespace

Spinner::Spinner(qreal diameter, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_color(color)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    Accessibility::hide(this);
    m_frames.setInterval(frameMs);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(&AnimationClock::shared(), &AnimationClock::advanced, this, qOverload<>(&QWidget::update));
}

QSize Spinner::sizeHint() const
{
    const int side = int(std::ceil(m_diameter));
    return QSize(side, side);
}

qreal Spinner::angle() const
{
    // At 2250 ms the remainder is 250 ms, a quarter turn, so the angle is 90 degrees.
    return std::fmod(qreal(AnimationClock::shared().nowMs()), turnMs) / turnMs * 360.0;
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal line = std::max<qreal>(1.5, m_diameter / 8);
    QPen pen(m_color, line);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The pen is centred on the arc, so half its width is taken off each side to keep the stroke
    // inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    // Qt counts angles anticlockwise in sixteenths of a degree; the ring turns clockwise.
    p.drawArc(ring, int(-angle() * 16), int(270 * 16));
}

void Spinner::showEvent(QShowEvent *event)
{
    // With a pinned clock the timer would only repaint the same angle.
    if (!AnimationClock::shared().isPinned())
        m_frames.start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent *event)
{
    m_frames.stop();
    QWidget::hideEvent(event);
}
