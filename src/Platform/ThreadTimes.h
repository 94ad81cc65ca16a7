#pragma once

#include <ctime>
#include <optional>

#include <sys/types.h>

// What the processor has given one thread of this process: how long it ran, and how long it was
// ready to run but waited for a processor (the machine busy with other work). Taken on the thread
// itself and read from any thread while that thread lives; every reading is in seconds since the
// thread began. A process stopped, or a thread waiting for something else, adds to neither.
class ThreadTimes
{
public:
    // Of the calling thread.
    static ThreadTimes ofThisThread();

    // None when it cannot be read (the thread is gone).
    std::optional<double> ranSeconds() const;
    // None where the system does not say.
    std::optional<double> waitedSeconds() const;

private:
    ThreadTimes() = default;

    pid_t m_tid = 0;
    std::optional<clockid_t> m_clock;
};
