#pragma once

#include "Foundation/CancelToken.h"
#include "Models/CompositionRequest.h"
#include "Models/CompositionResponse.h"
#include "Models/RewriteAction.h"

#include <QString>

#include <QCoroTask>

// Whatever rewrites dictated text: the dictation pipeline composes each transcript through it,
// the history rewrites a stored transcript with it. Either operation throws only
// CancellationError, when `token` fires while it waits; failures of the rewriter itself end in
// a result, never an error.
class CompositionProvider
{
public:
    virtual ~CompositionProvider() = default;

    virtual QCoro::Task<CompositionResponse> compose(CompositionRequest request, CancelToken token = {}) = 0;
    virtual QCoro::Task<QString> rewrite(QString text, RewriteAction action, CancelToken token = {}) = 0;
};
