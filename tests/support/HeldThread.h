#pragma once

#include <chrono>
#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <thread>

// One thread of another process held still for a while, its other threads running on, as a slow
// system call or a loaded machine holds a program's main thread: ptrace stops that thread alone
// (a process's main thread has the process's id). The hold is made and ended on a thread of its
// own, the one ptrace takes as the tracer, so that the test goes on meanwhile.
class HeldThread
{
public:
    // Holds `thread` from now on for `duration`; returns once it is held (or could not be).
    HeldThread(pid_t thread, std::chrono::milliseconds duration);
    // Waits for the hold to end.
    ~HeldThread();
    HeldThread(const HeldThread &) = delete;
    HeldThread &operator=(const HeldThread &) = delete;

    // Whether the thread was stopped.
    bool held() const { return m_held; }
    // Waits up to `timeoutMs` for the thread to run again; false when it is still held.
    bool waitForRelease(int timeoutMs);

private:
    void hold(pid_t thread, std::chrono::milliseconds duration);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_held = false;
    bool m_released = false;
    std::thread m_tracer;
};
