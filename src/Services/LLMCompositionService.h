#pragma once

#include "Foundation/UserDefaults.h"
#include "Services/Auth/CloudAuthorizing.h"
#include "Services/CompositionProvider.h"

#include <memory>

class QNetworkAccessManager;

// Rewrites through the backend's "cleanup" function, which runs a language model with the
// instructions and JSON schema sent here. Whenever the backend is not to be used (raw output,
// AI clean-up off, signed out, no access token) or the call fails in any way, the same request
// goes to `fallback` (the rule-based rewriter), so rewriting never fails a dictation.
class LLMCompositionService final : public CompositionProvider
{
public:
    // Seconds a request may wait for the backend before it fails and the fallback answers.
    static constexpr double requestTimeout = 60.0;

    // Its log lines: the rewrite left to the composition on this computer, done on the server, or
    // failed (followed by ": " and why, private).
    static constexpr const char *notUsedLog = "AI cleanup not needed or not available, using on-device composition";
    static constexpr const char *completedLog = "AI composition completed";
    static constexpr const char *compositionFailedLog = "LLM composition failed, using fallback";
    static constexpr const char *rewriteFailedLog = "LLM rewrite failed, using fallback";

    // `auth` and `defaults` live as long as the application (they must outlive every call);
    // `timeout` is in seconds.
    LLMCompositionService(CloudAuthorizing &auth, QNetworkAccessManager *session,
        std::shared_ptr<CompositionProvider> fallback, UserDefaults &defaults = UserDefaults::standard(),
        double timeout = requestTimeout);

    // The server's clean and structured text with the dictionary spellings applied, the
    // trimmed transcript as raw text, marked fromServer; otherwise the fallback's answer.
    QCoro::Task<CompositionResponse> compose(CompositionRequest request, CancelToken token = {}) override;
    // The server's rewrite, trimmed (no dictionary pass); otherwise the fallback's answer.
    QCoro::Task<QString> rewrite(QString text, RewriteAction action, CancelToken token = {}) override;

    // The "aiCleanupEnabled" setting: true only when it holds the Boolean true. Read on every
    // call, never written here.
    static bool aiCleanupEnabled(const UserDefaults &defaults = UserDefaults::standard());

    struct Dependencies;

private:
    std::shared_ptr<const Dependencies> m_dependencies;
};
