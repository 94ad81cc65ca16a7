#pragma once

#include "Foundation/CancelToken.h"

#include <QCoroTask>

#include <chrono>

class Clock;

// Something that happens once, which work can wait for: a waiting coroutine resumes through its
// thread's event loop once it has happened, never inside set(); waiting for what has happened
// already goes straight on. Main thread only.
class Latch
{
public:
    void set() { m_happened.cancel(); }
    bool isSet() const { return m_happened.isCancelled(); }
    // Resumes once it has happened. The latch must outlive the wait.
    QCoro::Task<> wait() const;
    // Resumes once it has happened or `bound` has passed on `clock`; whether it has happened.
    QCoro::Task<bool> wait(Clock &clock, std::chrono::milliseconds bound) const;

private:
    // Fired when it happens; nothing is called off.
    CancelSource m_happened;
};
