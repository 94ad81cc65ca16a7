#include "support/HeldThread.h"

#include <csignal>
#include <sys/ptrace.h>
#include <sys/wait.h>

HeldThread::HeldThread(pid_t thread, std::chrono::milliseconds duration)
    : m_tracer([this, thread, duration] { hold(thread, duration); })
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_started; });
}

HeldThread::~HeldThread()
{
    m_tracer.join();
}

bool HeldThread::waitForRelease(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_released; });
}

void HeldThread::hold(pid_t thread, std::chrono::milliseconds duration)
{
    // Seized rather than attached, the thread gets no SIGSTOP: only this thread stops, and only
    // when it is interrupted.
    const bool seized = ::ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) == 0;
    int status = 0;
    const bool held = seized && ::ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) == 0
        && ::waitpid(thread, &status, __WALL) == thread && WIFSTOPPED(status);
    {
        std::lock_guard lock(m_mutex);
        m_started = true;
        m_held = held;
        m_changed.notify_all();
    }
    if (held) {
        // The time it is held is what is tested.
        std::this_thread::sleep_for(duration);
    }
    if (seized) {
        // A signal that stopped it rather than the interrupt is handed on.
        const bool interrupted = !held || (status >> 16) == PTRACE_EVENT_STOP;
        const long signal = interrupted ? 0 : WSTOPSIG(status);
        ::ptrace(PTRACE_DETACH, thread, nullptr, reinterpret_cast<void *>(signal));
    }
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
}
