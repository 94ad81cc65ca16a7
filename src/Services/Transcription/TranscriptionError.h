#pragma once

#include "Foundation/LocalizedError.h"

// Why the cloud transcription gave no text. The router answers every one of these on the
// device; only quotaExceeded also tells the user that the allowance is used up.
class TranscriptionError : public LocalizedError
{
public:
    enum class Kind { network, unknown, unauthenticated, rateLimited, quotaExceeded };

    static TranscriptionError network(QString message) { return { Kind::network, std::move(message) }; }
    static TranscriptionError unknown(QString message) { return { Kind::unknown, std::move(message) }; }
    static TranscriptionError unauthenticated() { return { Kind::unauthenticated, {} }; }
    static TranscriptionError rateLimited() { return { Kind::rateLimited, {} }; }
    static TranscriptionError quotaExceeded() { return { Kind::quotaExceeded, {} }; }

    Kind kind() const { return m_kind; }
    // The detail of network and unknown; empty for the others.
    const QString &message() const { return m_message; }
    QString errorDescription() const override;

private:
    TranscriptionError(Kind kind, QString message)
        : m_kind(kind)
        , m_message(std::move(message))
    { }
    Kind m_kind;
    QString m_message;
};
