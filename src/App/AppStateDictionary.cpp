/*
 * Turns the stored dictionary entries into two lists, the terms to recognise and the pairs of
 * spoken and written forms, and hands the terms to the spelling pass and to a live transcription
 * service. Both lists are rebuilt whole and kept in members, so prepareDictionaryWords can pass
 * the terms on without another fetch. A separate lookup gives the email of the signed-in account.
 */
#include "App/AppState.h"

#include "Models/DictionaryEntry.h"
#include "Models/ModelContext.h"
#include "Models/StoreError.h"
#include "Services/Account/NormalizedEmail.h"
#include "Services/Auth/AuthClient.h"
#include "Services/DictionaryTerms.h"
#include "Services/Usage/UsageStore.h"

namespace {

// The name every dictionary gives the recogniser, so that the product's own name is heard.
const QString kProductName = u"Tavro"_qs;

} // namespace

void AppState::refreshDictionary()
{
    QList<std::shared_ptr<DictionaryEntry>> newestFirst;
    QList<std::shared_ptr<DictionaryEntry>> stored;
    if (m_modelContext) {
        try {
            newestFirst = m_modelContext->fetch<DictionaryEntry>(FetchDescriptor<DictionaryEntry> {
                .sortBy = { SortDescriptor<DictionaryEntry>(&DictionaryEntry::dateAdded, SortOrder::reverse) } });
            stored = m_modelContext->fetch<DictionaryEntry>();
        } catch (const StoreError &) {
            // Either fetch can fail, so both lists are emptied: the terms then hold just the
            // product name and there are no pairs, the same as without a model context.
            newestFirst.clear();
            stored.clear();
        }
    }
    QStringList terms;
    for (const std::shared_ptr<DictionaryEntry> &entry : std::as_const(newestFirst)) {
        const QString word = entry->word().trimmed();
        if (!word.isEmpty())
            terms.append(word);
    }
    if (!terms.contains(kProductName))
        terms.append(kProductName);
    QList<PronunciationPair> pairs;
    for (const std::shared_ptr<DictionaryEntry> &entry : std::as_const(stored)) {
        const QString spoken = entry->pronunciation().value_or(QString()).trimmed();
        if (!spoken.isEmpty())
            pairs.append({ spoken, entry->word() });
    }
    m_dictionaryTerms = terms;
    m_pronunciationPairs = pairs;
    // The spelling pass gets the dictionary ready now rather than during the next dictation.
    prepareDictionaryTerms(m_dictionaryTerms);
    prepareDictionaryWords();
}

void AppState::prepareDictionaryWords()
{
    // The cast gives null for a service that takes no live vocabulary, and nothing is sent then.
    auto *live = dynamic_cast<LiveTranscriptionCapable *>(m_transcriptionService.get());
    if (live && m_modelContext)
        live->prepareVocabulary(m_dictionaryTerms);
}

std::optional<QString> AppState::signedInAccount() const
{
    const AuthClient *auth = m_usage ? m_usage->auth() : nullptr;
    if (!auth || !auth->isSignedIn())
        return std::nullopt;
    return normalizedEmail(auth->email().value_or(QString()));
}
