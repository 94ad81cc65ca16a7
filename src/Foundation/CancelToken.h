#pragma once

#include <functional>
#include <memory>
#include <mutex>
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
        std::mutex mutex;
        bool cancelled = false;
        int nextId = 1;
        std::vector<std::pair<int, std::function<void()>>> callbacks;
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
