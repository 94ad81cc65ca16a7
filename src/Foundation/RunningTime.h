#pragma once

#include "Foundation/CancelToken.h"

#include <QCoroTask>

#include <memory>

class Clock;

// The time this program could run, told apart from time it could not: the process stopped, a
// machine paging or paused, the main thread held still. While it is kept going, a beat on the main
// thread counts the time from one beat to the next up to a bound; a longer gap counts as the bound
// alone, since the program could not beat through it. Main thread only.
class RunningTime
{
public:
    explicit RunningTime(Clock &clock);
    ~RunningTime();
    RunningTime(const RunningTime &) = delete;
    RunningTime &operator=(const RunningTime &) = delete;

    // Counts from now on; going already, it goes on.
    void start();
    // Counts no more until the next start().
    void stop();
    // The seconds counted so far, up to now.
    double seconds() const;

private:
    static QCoro::Task<> beat(RunningTime *self, std::shared_ptr<bool> alive, CancelToken token);
    // Counts the time since the last beat, up to the bound.
    double sinceLastBeat() const;

    Clock &m_clock;
    double m_counted = 0;
    double m_lastBeat = 0;
    std::unique_ptr<CancelSource> m_beating;
    // Gone with it, for a beat still waiting.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
