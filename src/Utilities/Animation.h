#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QTimer>

// Time for the screens' animations. Live, it follows a monotonic timer. Pinned, it stands still
// and moves only by advance(), so tests and the screenshot gallery get exact, repeatable frames.
class AnimationClock final : public QObject
{
    Q_OBJECT
public:
    static AnimationClock &shared();

    qint64 nowMs() const;
    bool isPinned() const { return m_pinned; }
    // Stops time where it is.
    void pin();
    // Moves pinned time forward (does nothing when live).
    void advance(qint64 ms);
    void unpin();

Q_SIGNALS:
    // Pinned time moved: every animation redraws its frame.
    void advanced();

private:
    AnimationClock();
    bool m_pinned = false;
    qint64 m_pinnedAt = 0;
    qint64 m_offset = 0; // live time = elapsed + offset, so unpinning never jumps back
};

// One animated number: it eases out from where it stands to a new target over a duration,
// repainting its widget on every frame.
class AnimatedValue final : public QObject
{
    Q_OBJECT
public:
    AnimatedValue(qreal initial, QWidget *owner);

    qreal value() const;
    qreal target() const { return m_to; }
    bool isRunning() const;
    void animateTo(qreal target, int durationMs);
    void jumpTo(qreal value);

    // The ease-out curve of the screens' animations, which every value starts with.
    static QEasingCurve easeOut();
    // Ease-in-out, for changes that replace one thing with another.
    static QEasingCurve easeInOut();
    void setCurve(const QEasingCurve &curve) { m_curve = curve; }

private:
    void frame();

    QPointer<QWidget> m_owner;
    QTimer m_timer;
    qreal m_from = 0;
    qreal m_to = 0;
    qint64 m_start = 0;
    int m_duration = 0;
    QEasingCurve m_curve = easeOut();
};
