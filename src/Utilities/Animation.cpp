/*
 * Provides one shared millisecond clock and numbers that move along a curve by that clock. An
 * animated value stores only its ends, start time and duration; value() works out the position
 * when asked. The timer and the clock's advanced() signal both lead to frame(), which just
 * requests a repaint, so painting has to read value() to show movement.
 */
#include "Utilities/Animation.h"

#include <QElapsedTimer>
#include <QWidget>

namespace {
QElapsedTimer &elapsed()
{
    static QElapsedTimer &timer = *new QElapsedTimer([] {
        QElapsedTimer t;
        t.start();
        return t;
    }());
    return timer;
}
} // namespace

AnimationClock::AnimationClock()
{
    elapsed();
}

AnimationClock &AnimationClock::shared()
{
    static AnimationClock &clock = *new AnimationClock;
    return clock;
}

qint64 AnimationClock::nowMs() const
{
    return m_pinned ? m_pinnedAt : elapsed().elapsed() + m_offset;
}

void AnimationClock::pin()
{
    if (m_pinned)
        return;
    // Read before the flag is set, since nowMs() would otherwise return the old pinned time.
    m_pinnedAt = nowMs();
    m_pinned = true;
}

void AnimationClock::advance(qint64 ms)
{
    if (!m_pinned || ms <= 0)
        return;
    m_pinnedAt += ms;
    Q_EMIT advanced();
}

void AnimationClock::unpin()
{
    if (!m_pinned)
        return;
    // Pinned at 1000 and advanced by 500, with the timer now at 1200, the offset becomes 300 and
    // live time goes on from 1500.
    m_offset = m_pinnedAt - elapsed().elapsed();
    m_pinned = false;
}

AnimatedValue::AnimatedValue(qreal initial, QWidget *owner)
    : QObject(owner)
    , m_owner(owner)
    , m_from(initial)
    , m_to(initial)
{
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, &AnimatedValue::frame);
    connect(&AnimationClock::shared(), &AnimationClock::advanced, this, &AnimatedValue::frame);
}

QEasingCurve AnimatedValue::easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

QEasingCurve AnimatedValue::easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

qreal AnimatedValue::value() const
{
    if (m_duration <= 0)
        return m_to;
    const qint64 t = AnimationClock::shared().nowMs() - m_start;
    if (t >= m_duration)
        return m_to;
    const qreal progress = m_curve.valueForProgress(qreal(std::max<qint64>(t, 0)) / m_duration);
    return m_from + (m_to - m_from) * progress;
}

bool AnimatedValue::isRunning() const
{
    return m_duration > 0 && AnimationClock::shared().nowMs() - m_start < m_duration;
}

void AnimatedValue::animateTo(qreal target, int durationMs)
{
    if (target == m_to)
        return;
    // Taken before the fields below change, because value() depends on them; a change of target
    // midway then starts from the position reached.
    m_from = value();
    m_to = target;
    m_start = AnimationClock::shared().nowMs();
    m_duration = durationMs;
    if (!AnimationClock::shared().isPinned())
        m_timer.start();
    if (m_owner)
        m_owner->update();
}

void AnimatedValue::jumpTo(qreal value)
{
    m_from = m_to = value;
    m_duration = 0;
    m_timer.stop();
    if (m_owner)
        m_owner->update();
}

void AnimatedValue::frame()
{
    if (!isRunning())
        m_timer.stop();
    // Also runs after the timer stops, so the final value gets drawn.
    if (m_owner)
        m_owner->update();
}
