/*
 * Runs an opacity fade on a widget through a helper QObject that is the widget's child and so goes
 * when the widget does. Each timer tick or clock advance works out the opacity from the time
 * elapsed, so late ticks don't stretch the fade. Once the time is up the helper removes the effect
 * and deletes itself; a start before then rewinds the same helper.
 */
#include "Features/MainWindow/FadeIn.h"

#include "Utilities/Animation.h"

#include <QGraphicsOpacityEffect>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

class Fade final : public QObject
{
public:
    Fade(QWidget *widget, int durationMs)
        : QObject(widget)
        , m_widget(widget)
        , m_effect(new QGraphicsOpacityEffect(widget))
        , m_start(AnimationClock::shared().nowMs())
        , m_duration(std::max(durationMs, 1))
    {
        m_effect->setOpacity(0);
        widget->setGraphicsEffect(m_effect);
        connect(&m_timer, &QTimer::timeout, this, &Fade::frame);
        connect(&AnimationClock::shared(), &AnimationClock::advanced, this, &Fade::frame);
        m_timer.start(16);
    }

    // The fade under way on `widget`, if any: a widget shown again while it still fades in (a
    // screen that comes back) starts over on the same effect.
    static Fade *runningOn(QWidget *widget)
    {
        // Fade has no Q_OBJECT, so qobject_cast can't be used here. A finished fade stays among
        // the children until deleteLater takes effect, hence the check of m_done.
        for (QObject *child : widget->children()) {
            if (auto *fade = dynamic_cast<Fade *>(child); fade && !fade->m_done)
                return fade;
        }
        return nullptr;
    }

    void restart(int durationMs)
    {
        m_start = AnimationClock::shared().nowMs();
        m_duration = std::max(durationMs, 1);
        m_effect->setOpacity(0);
    }

private:
    void frame()
    {
        // With a duration of 180 and 45 ms gone, t is 0.25. The duration is kept at 1 or more, so
        // this can't divide by zero.
        const qreal t = qreal(AnimationClock::shared().nowMs() - m_start) / m_duration;
        if (t >= 1) {
            m_done = true;
            m_timer.stop();
            m_widget->setGraphicsEffect(nullptr); // deletes the effect
            deleteLater();
            return;
        }
        m_effect->setOpacity(AnimatedValue::easeOut().valueForProgress(std::max<qreal>(t, 0)));
    }

    QWidget *m_widget;
    QGraphicsOpacityEffect *m_effect;
    qint64 m_start;
    int m_duration;
    bool m_done = false;
    QTimer m_timer;
};

} // namespace

void FadeIn::start(QWidget *widget, int durationMs)
{
    if (Fade *running = Fade::runningOn(widget))
        running->restart(durationMs);
    else
        new Fade(widget, durationMs);
}
