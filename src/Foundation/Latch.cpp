/*
 * Suspends coroutines until the latch's token fires, using a waiter's signal or, with a bound, a
 * clock sleep.
 */
#include "Foundation/Latch.h"

#include "Foundation/Clock.h"

#include <QCoroSignal>
#include <QPointer>

QCoro::Task<> Latch::wait() const
{
    if (isSet())
        co_return;
    auto *waiter = new SleepWaiter;
    // Turns null once the waiter is deleted, so a late callback does nothing.
    const QPointer<SleepWaiter> guard(waiter);
    const CancelToken token = m_happened.token();
    const int callbackId = token.onCancel([guard] {
        if (guard)
            guard->finish(true);
    });
    co_await qCoro(waiter, &SleepWaiter::finished);
    token.removeCallback(callbackId);
    waiter->deleteLater();
}

QCoro::Task<bool> Latch::wait(Clock &clock, std::chrono::milliseconds bound) const
{
    // A bound of 0 or less never sleeps and just reports the current state.
    if (!isSet() && bound.count() > 0)
        co_await clock.sleep(bound, m_happened.token());
    co_return isSet();
}
