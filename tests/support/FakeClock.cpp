#include "support/FakeClock.h"

#include <QCoreApplication>
#include <QCoroSignal>

#include <algorithm>

FakeClock::FakeClock(const QDateTime &start)
    : m_wallOrigin(start)
{ }

QDateTime FakeClock::now() const
{
    return m_wallOrigin.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(m_wallOffset).count());
}

QCoro::Task<bool> FakeClock::sleep(std::chrono::milliseconds duration, CancelToken token)
{
    if (token.isCancelled())
        co_return false;
    auto *waiter = new SleepWaiter;
    m_sleepers.push_back({ m_monotonic + std::max(duration, std::chrono::milliseconds(0)), m_nextOrder++, waiter });
    const QPointer<SleepWaiter> guard(waiter);
    // A sleeper already woken at its deadline is not called off: as with the real clock, its
    // coroutine resumes with true once the events queued before its resumption have run.
    const int callbackId = token.onCancel([guard] {
        if (guard && !guard->isFinished()) {
            guard->finish(false);
            QCoreApplication::sendPostedEvents();
        }
    });
    const bool completed = co_await qCoro(waiter, &SleepWaiter::finished);
    token.removeCallback(callbackId);
    std::erase_if(m_sleepers, [waiter](const Sleeper &s) { return s.waiter == waiter; });
    waiter->deleteLater();
    co_return completed;
}

void FakeClock::advance(std::chrono::milliseconds duration)
{
    const auto target = m_monotonic + duration;
    for (;;) {
        std::erase_if(m_sleepers, [](const Sleeper &s) { return !s.waiter || s.waiter->isFinished(); });
        auto next = std::min_element(m_sleepers.begin(), m_sleepers.end(), [](const Sleeper &a, const Sleeper &b) {
            return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
        });
        if (next == m_sleepers.end() || next->deadline > target)
            break;
        // A sleeper overdue since time passed without running resumes now.
        const auto at = std::max(next->deadline, m_monotonic);
        m_wallOffset += at - m_monotonic;
        m_monotonic = at;
        const QPointer<SleepWaiter> waiter = next->waiter;
        m_sleepers.erase(next);
        if (waiter) {
            waiter->finish(true);
            // The awaiting coroutine resumes through a queued call: run it now, so that
            // whatever it does next (another sleep, say) happens at this point in time.
            QCoreApplication::sendPostedEvents();
        }
    }
    m_wallOffset += target - m_monotonic;
    m_monotonic = target;
}

int FakeClock::sleeperCount() const
{
    return int(std::count_if(
        m_sleepers.begin(), m_sleepers.end(), [](const Sleeper &s) { return s.waiter && !s.waiter->isFinished(); }));
}
