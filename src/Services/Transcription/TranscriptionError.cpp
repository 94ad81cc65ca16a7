/*
 * Builds the readable text of a transcription error from its kind, adding the stored message only
 * for network and unknown failures.
 */
#include "Services/Transcription/TranscriptionError.h"

QString TranscriptionError::errorDescription() const
{
    switch (m_kind) {
    case Kind::network:
        return QStringLiteral("Transcription network error: ") + m_message;
    case Kind::unknown:
        // Leaves the switch for the final return, which also gives any kind without a case here a
        // text.
        break;
    case Kind::unauthenticated:
        return QStringLiteral("Sign in to use Cloud accuracy.");
    case Kind::rateLimited:
        return QStringLiteral("Cloud accuracy is busy. Please wait a moment.");
    case Kind::quotaExceeded:
        return QStringLiteral("You've used your cloud allowance for now.");
    }
    return QStringLiteral("Transcription error: ") + m_message;
}
