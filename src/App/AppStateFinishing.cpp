/*
 * Covers what happens to a dictation around its delivery: the user's text options are applied, a
 * summary of the delivered text is built, and the session is written to history. The first two
 * only compute a result from their input and the settings. Saving changes the model context, and a
 * successful save is followed by a purge of expired sessions.
 */
#include "App/AppState.h"

#include "App/Dictation.h"
#include "App/TranscriptCleaner.h"
#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Models/DictationSession.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"
#include "Models/StoreError.h"
#include "Services/Account/WordCounter.h"

#include <QUuid>

QString AppState::applyPostInsertionOptions(const QString &text) const
{
    QString result = text;
    if (m_removeFillerWords) {
        result = TranscriptCleaner::removingFillerWords(result);
        // Taking words out can leave gaps, so runs of spaces shrink to one and the ends are
        // trimmed: "so   we go " becomes "so we go". This has to come before the suffix, or a
        // suffix of one space would be trimmed away again.
        result = TranscriptCleaner::replace(u" {2,}"_qs, result, u" "_qs, 0).trimmed();
    }
    // Appended as stored: a suffix of a space or a line break is what the user wants.
    if (m_autoSuffixEnabled && !m_autoSuffixText.isEmpty())
        result += m_autoSuffixText;
    return result;
}

AppState::InsertionSummary AppState::insertionSummary(
    const QString &delivered, bool copiedOnly, const Dictation &dictation) const
{
    InsertionSummary summary;
    summary.appName = dictation.appContext ? dictation.appContext->appName : std::nullopt;
    summary.words = WordCounter::wordCount(delivered);
    summary.preview = delivered;
    summary.copiedOnly = copiedOnly;
    summary.untranslated = dictation.translationFailure;
    return summary;
}

void AppState::saveSession(const CompositionResponse &response, double duration, const Dictation &dictation)
{
    if (!m_modelContext) {
        qCCritical(Logger::persistence, "No model context available for saving session");
        return;
    }
    // Looked up once, so the id and the name in the record belong to the same persona.
    const std::shared_ptr<Persona> voice = effectivePersona();
    const auto session = std::make_shared<DictationSession>(QUuid::createUuid(), m_clock.now(), response.rawTranscript,
        response.cleanTranscript, response.structuredTranscript, m_selectedOutputMode,
        dictation.appContext ? dictation.appContext->bundleIdentifier : std::nullopt,
        dictation.appContext ? dictation.appContext->appName : std::nullopt, duration,
        voice ? std::optional<QUuid>(voice->id()) : std::nullopt,
        voice ? std::optional<QString>(voice->name()) : std::nullopt);
    m_modelContext->insert(session);
    try {
        m_modelContext->save();
    } catch (const StoreError &error) {
        // The record stays in the context and goes to the file with the next save that succeeds.
        qCCritical(Logger::persistence, "Failed to save session: %s", qUtf8Printable(error.description()));
        // Returning here means no purge runs after a failed save; the next successful one runs it.
        reportSaveFailure(error);
        return;
    }
    purgeExpiredSessions();
    if (m_modelContext->isStoredInMemoryOnly())
        qCInfo(Logger::persistence, "Session kept in memory only; it will be gone after quitting");
    else
        qCInfo(Logger::persistence, "Session saved to history");
}
