#pragma once

#include "Foundation/CancelToken.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>

#include <chrono>

// The one source of time. Code that waits or measures takes a Clock so that tests can run
// its timers on a fake clock instead of waiting.
class Clock
{
public:
    virtual ~Clock() = default;

    // Wall-clock time, for what is shown or stored.
    virtual QDateTime now() const = 0;
    // Monotonic time since an arbitrary origin, for measuring intervals.
    virtual std::chrono::nanoseconds monotonic() const = 0;
    double monotonicSeconds() const { return std::chrono::duration<double>(monotonic()).count(); }

    // Resumes on the caller's thread after `duration`. Returns false when `token` was
    // cancelled first (the coroutine then resumes promptly, not at the deadline).
    virtual QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancelToken token = {}) = 0;

    // The real clock of the process.
    static Clock &system();
};

// Wakes a sleeping coroutine exactly once, with true (deadline reached) or false (cancelled).
class SleepWaiter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void finish(bool completed);
    bool isFinished() const { return m_finished; }
Q_SIGNALS:
    void finished(bool completed);

private:
    bool m_finished = false;
};
