#pragma once

#include "Services/CompositionProvider.h"

#include <QList>

#include <exception>
#include <optional>

// A rewriter in memory: records every request and answers the response a test sets, or echoes
// the request's text as clean text when none is set, or throws what it is told to.
class FakeCompositionProvider final : public CompositionProvider
{
public:
    std::optional<CompositionResponse> response;
    std::exception_ptr failure;
    QList<CompositionRequest> requests;

    QCoro::Task<CompositionResponse> compose(CompositionRequest request, CancelToken = {}) override
    {
        requests.append(request);
        if (failure)
            std::rethrow_exception(failure);
        if (response)
            co_return CompositionResponse(*response); // a copy: the task moves what it is given
        const QString text = request.rawTranscript.value_or(QString());
        co_return CompositionResponse { text, text, std::nullopt, 0.9 };
    }
    QCoro::Task<QString> rewrite(QString text, RewriteAction, CancelToken = {}) override { co_return text; }
};
