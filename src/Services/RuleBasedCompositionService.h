#pragma once

#include "Foundation/Clock.h"
#include "Services/CompositionProvider.h"

// Rewrites by fixed text rules, without the network: capitalisation and a closing full stop,
// the dictionary spellings, a voice's filler and contraction rules, a bulleted summary for
// structured output, and the four one-tap rewrites. It is the provider until the server
// rewriter is installed, that rewriter's fallback, and the engine of the voice preview.
//
// Both operations first wait `simulatedDelay` seconds on `clock` (none when it is 0), so the
// interface feels the same as a server round trip; a cancelled wait throws CancellationError,
// nothing else ever fails.
class RuleBasedCompositionService final : public CompositionProvider
{
public:
    explicit RuleBasedCompositionService(double simulatedDelay = 0, Clock &clock = Clock::system());

    double simulatedDelay() const { return m_simulatedDelay; }

    // Raw text echoed as received ("No transcript provided." when there is none), clean and
    // structured text always set, confidence 0.85. The output mode is not consulted.
    QCoro::Task<CompositionResponse> compose(CompositionRequest request, CancelToken token = {}) override;
    QCoro::Task<QString> rewrite(QString text, RewriteAction action, CancelToken token = {}) override;

private:
    double m_simulatedDelay;
    Clock *m_clock;
};
