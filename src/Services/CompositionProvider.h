#pragma once

#include "Models/CompositionRequest.h"
#include "Models/CompositionResponse.h"
#include "Models/RewriteAction.h"

#include <QCoroTask>
#include <QString>

// A rewriter of dictated text: the dictation pipeline and the history screen use whichever one
// is installed.
class CompositionProvider
{
public:
    virtual ~CompositionProvider() = default;

    // Rewrites the request's transcript in its output mode and voice. Throws the rewriter's errors.
    virtual QCoro::Task<CompositionResponse> compose(CompositionRequest request) = 0;
    // Applies one of the one-tap rewrites to a text. Throws the rewriter's errors.
    virtual QCoro::Task<QString> rewrite(QString text, RewriteAction action) = 0;
};
