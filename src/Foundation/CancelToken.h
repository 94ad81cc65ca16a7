#pragma once

#include "Foundation/ThreadSafety.h"

#include <functional>
#include <memory>
#include <vector>

// Explicit cancellation for asynchronous work. A CancelSource owns the flag; the tokens it
// hands out are cheap copies that the work checks at each suspension point. A default token
// is never cancelled.
class CancelToken
{
public:
    CancelToken() = default;

    bool isCancelled() const;

    // Runs `callback` once when the source is cancelled (at once when it already is).
    // Returns an id for removeCallback; 0 when the token can never be cancelled.
    int onCancel(std::function<void()> callback) const;
    void removeCallback(int id) const;

private:
    friend class CancelSource;
    struct State
    {
        Mutex mutex;
        bool cancelled TAVRO_GUARDED_BY(mutex) = false;
        int nextId TAVRO_GUARDED_BY(mutex) = 1;
        std::vector<std::pair<int, std::function<void()>>> callbacks TAVRO_GUARDED_BY(mutex);
    };
    explicit CancelToken(std::shared_ptr<State> state)
        : m_state(std::move(state))
    { }
    std::shared_ptr<State> m_state;
};

class CancelSource
{
public:
    CancelSource();
    CancelToken token() const;
    void cancel();
    bool isCancelled() const;

private:
    std::shared_ptr<CancelToken::State> m_state;
};
