#include "Foundation/Clock.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTimer>

void SleepWaiter::finish(bool completed)
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished(completed);
}

namespace {

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }

    std::chrono::nanoseconds monotonic() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }

    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancelToken token) override
    {
        if (token.isCancelled())
            co_return false;
        auto *waiter = new SleepWaiter;
        auto *timer = new QTimer(waiter);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        // A cancel that came before the timer's turn wins, though its wake-up is still queued: a
        // timer firing in the same pass as the one whose handler cancelled this sleep must not
        // report the deadline reached.
        QObject::connect(timer, &QTimer::timeout, waiter, [waiter, token] { waiter->finish(!token.isCancelled()); });
        // Cancellation may come from any thread: hop to the waiter's thread before resuming.
        const QPointer<SleepWaiter> guard(waiter);
        const int callbackId = token.onCancel([guard] {
            QMetaObject::invokeMethod(
                guard.data(),
                [guard] {
                    if (guard)
                        guard->finish(false);
                },
                Qt::QueuedConnection);
        });
        timer->start(std::max<std::chrono::milliseconds>(duration, std::chrono::milliseconds(0)));
        const bool completed = co_await qCoro(waiter, &SleepWaiter::finished);
        token.removeCallback(callbackId);
        waiter->deleteLater();
        co_return completed;
    }
};

} // namespace

Clock &Clock::system()
{
    static SystemClock &clock = *new SystemClock;
    return clock;
}
