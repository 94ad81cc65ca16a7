#pragma once

#include "Foundation/Clock.h"

#include <QPointer>
#include <QTimeZone>

#include <vector>

// A clock that only moves when a test advances it. Sleepers whose deadline is passed are
// resumed in deadline order, synchronously inside advance().
class FakeClock final : public Clock
{
public:
    explicit FakeClock(const QDateTime &start = QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc()));

    QDateTime now() const override;
    std::chrono::nanoseconds monotonic() const override { return m_monotonic; }
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancelToken token = {}) override;

    void advance(std::chrono::milliseconds duration);
    // Time passes with nothing of the program run, as for a process stopped: sleepers whose
    // deadline it passes resume at the next advance(), late.
    void passWithoutRunning(std::chrono::milliseconds duration)
    {
        m_monotonic += duration;
        m_wallOffset += duration;
    }
    void setNow(const QDateTime &wall)
    {
        m_wallOrigin = wall;
        m_wallOffset = {};
    }
    int sleeperCount() const;

private:
    struct Sleeper
    {
        std::chrono::nanoseconds deadline;
        quint64 order;
        QPointer<SleepWaiter> waiter;
    };
    std::chrono::nanoseconds m_monotonic { std::chrono::seconds(1000) };
    QDateTime m_wallOrigin;
    std::chrono::nanoseconds m_wallOffset {};
    quint64 m_nextOrder = 0;
    std::vector<Sleeper> m_sleepers;
};
