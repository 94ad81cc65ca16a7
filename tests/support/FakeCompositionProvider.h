#pragma once

#include "Services/CompositionProvider.h"

#include "Foundation/Clock.h"

#include <QList>
#include <QPointer>

#include <QCoroSignal>

#include <chrono>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

// A rewriter in memory: records every request and answers the response a test sets, or echoes
// the request's text as clean text when none is set, or throws what it is told to.
// Rewrites echo their text, or answer `rewriteAnswer`, or throw `rewriteFailure`; while
// `holdRewrites` is set, each one waits until the test calls releaseRewrites().
class FakeCompositionProvider final : public CompositionProvider
{
public:
    std::optional<CompositionResponse> response;
    std::exception_ptr failure;
    QList<CompositionRequest> requests;
    // With a clock and a delay each rewrite of a dictation answers that much later.
    Clock *clock = nullptr;
    std::chrono::milliseconds delay { 0 };

    QCoro::Task<CompositionResponse> compose(CompositionRequest request, CancelToken = {}) override
    {
        requests.append(request);
        if (clock && delay.count() > 0)
            co_await clock->sleep(delay);
        if (failure)
            std::rethrow_exception(failure);
        if (response)
            co_return CompositionResponse(*response); // a copy: the task moves what it is given
        const QString text = request.rawTranscript.value_or(QString());
        co_return CompositionResponse { text, text, std::nullopt, 0.9 };
    }
    QCoro::Task<QString> rewrite(QString text, RewriteAction action, CancelToken = {}) override
    {
        rewriteRequests.append({ text, action });
        if (holdRewrites) {
            // The gate outlives this provider's reset of it: a released rewrite reads its
            // answer only after the wait.
            const std::shared_ptr<SleepWaiter> gate = m_gate;
            if (!gate->isFinished())
                co_await qCoro(gate.get(), &SleepWaiter::finished);
        }
        if (rewriteFailure)
            std::rethrow_exception(rewriteFailure);
        co_return rewriteAnswer.value_or(text);
    }

    // Lets every held rewrite answer, with the answer or failure set now; later rewrites are
    // held again while `holdRewrites` stays set.
    void releaseRewrites()
    {
        const std::shared_ptr<SleepWaiter> gate = std::exchange(m_gate, std::make_shared<SleepWaiter>());
        gate->finish(true);
    }

    bool holdRewrites = false;
    std::optional<QString> rewriteAnswer;
    std::exception_ptr rewriteFailure;
    QList<std::pair<QString, RewriteAction>> rewriteRequests;

private:
    std::shared_ptr<SleepWaiter> m_gate = std::make_shared<SleepWaiter>();
};
