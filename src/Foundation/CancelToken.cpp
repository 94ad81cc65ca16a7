/*
 * A source and its tokens share one mutex-guarded state, so a cancel on one thread is seen by work
 * on another. Callbacks wait there until the first cancel runs them, on the cancelling thread.
 */
#include "Foundation/CancelToken.h"

bool CancelToken::isCancelled() const
{
    if (!m_state)
        return false;
    MutexLock lock(m_state->mutex);
    return m_state->cancelled;
}

int CancelToken::onCancel(std::function<void()> callback) const
{
    if (!m_state)
        return 0;
    {
        MutexLock lock(m_state->mutex);
        if (!m_state->cancelled) {
            const int id = m_state->nextId++;
            m_state->callbacks.emplace_back(id, std::move(callback));
            return id;
        }
    }
    // Reached only when already cancelled, with the lock released.
    callback();
    return 0;
}

void CancelToken::removeCallback(int id) const
{
    if (!m_state || id == 0)
        return;
    MutexLock lock(m_state->mutex);
    std::erase_if(m_state->callbacks, [id](const auto &entry) { return entry.first == id; });
}

CancelSource::CancelSource()
    : m_state(std::make_shared<CancelToken::State>())
{ }

CancelToken CancelSource::token() const
{
    return CancelToken(m_state);
}

void CancelSource::cancel()
{
    std::vector<std::pair<int, std::function<void()>>> callbacks;
    {
        MutexLock lock(m_state->mutex);
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        // Taken out under the lock but run after it, so a callback can call removeCallback without
        // deadlocking; later cancels return early.
        callbacks.swap(m_state->callbacks);
    }
    for (auto &entry : callbacks)
        entry.second();
}

bool CancelSource::isCancelled() const
{
    MutexLock lock(m_state->mutex);
    return m_state->cancelled;
}
