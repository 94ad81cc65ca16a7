#include "App/AppState.h"

#include "App/AppStateKeys.h"
#include "App/Dictation.h"
#include "App/TranscriptCleaner.h"
#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Foundation/PlatformTexts.h"
#include "Foundation/TextSegments.h"
#include "Foundation/UserDefaults.h"
#include "Models/DictionaryEntry.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"
#include "Models/StoreError.h"
#include "Services/Account/AccountStore.h"
#include "Services/Account/NormalizedEmail.h"
#include "Services/Account/WordCounter.h"
#include "Services/Analytics/UsageAnalytics.h"
#include "Services/Auth/AuthClient.h"
#include "Services/DictionaryTerms.h"
#include "Services/Transcription/TranscriptionRouter.h"
#include "Services/TranslationService.h"
#include "Services/Usage/UsageStore.h"

#include <QLocale>

using namespace std::chrono_literals;

namespace {

const QString kNoSpeechMessage = u"Didn't catch that. Try again."_qs;
const QString kTargetNotInFront
    = u"Tavro didn't paste because another app was in front. The text is on your clipboard and in History."_qs;
const QString kInsertionFailed = u"Couldn't insert the text. It's saved in History."_qs;
// The name every dictionary gives the recogniser, so that the product's own name is heard.
const QString kProductName = u"Tavro"_qs;

constexpr auto kMiniHold = 1200ms;
constexpr auto kCardHold = 3500ms;
// The longest a step that asks the backend may wait for its answer: no request of a dictation
// has a longer time limit of its own (the upload of a long piece of a recording has 90 s).
constexpr double kBackendStepLimit = 90;

QString methodName(TextInsertionManager::InsertionMethod method)
{
    return method == TextInsertionManager::InsertionMethod::accessibility ? u"accessibility"_qs : u"pasteboard"_qs;
}

} // namespace

QCoro::Task<> AppState::processDictation(QByteArray audioData, double duration, CancelToken token)
{
    // The recording of the dictation under way, in the format the transcriber was given.
    std::shared_ptr<Dictation> dictation = m_dictation;
    if (!dictation) {
        dictation = std::make_shared<Dictation>();
        dictation->terms = m_dictionaryTerms;
        dictation->target = m_textInsertion->captureTarget();
        dictation->appContext = m_activeAppContext;
        dictation->shown->cancel();
        m_dictation = dictation;
    }
    dictation->settled = std::make_shared<CancelSource>();
    CapturedRecording recording { std::move(audioData), m_transcriptionService->capturedFormat(), nullptr };
    QCoro::Task<> processing = processRecording(dictation, std::move(recording), duration, std::move(token));
    co_await std::move(processing);
}

QCoro::Task<> AppState::processRecording(
    std::shared_ptr<Dictation> dictation, CapturedRecording recording, double duration, CancelToken token)
{
    const QPointer<AppState> self(this);
    const QStringList terms = dictation->terms;
    dictation->translationFailure.reset();
    const auto stopped = [&] { return !self || token.isCancelled() || dictation->cancelled; };
    const Dictation::Settles settles { dictation->settled };
    // A step that waits for the backend is work under way until its request's time limit.
    const auto waitingForBackend = [&] {
        progressed(*dictation);
        dictation->backendUntil = m_clock.monotonicSeconds() + kBackendStepLimit;
    };

    // The providers are held for the whole call: start-up may install others meanwhile.
    std::exception_ptr failure;
    QString recognised;
    QLocale::Language recognisedIn = QLocale::AnyLanguage;
    const std::shared_ptr<TranscriptionProvider> transcriber = m_transcriptionService;
    auto *router = dynamic_cast<TranscriptionRouter *>(transcriber.get());
    // A recording made for another account (or for nobody) is never sent to the backend under the
    // account signed in now: it would use that account's allowance.
    const bool accountChanged = dictation->account != signedInAccount();
    if (router && router->cloudIsEnabled()) {
        if (accountChanged)
            qCInfo(Logger::app, "%s", notSentForAnotherAccountLog);
        else
            waitingForBackend();
    }
    try {
        // Made before it is awaited: GCC 12 destroys the temporaries of a co_await expression
        // twice, and the recording holds its live recognition.
        QCoro::Task<TranscriptionResult> transcription = router && accountChanged
            ? router->transcribeOnDevice(std::move(recording), terms, token)
            : transcriber->transcribeRecording(std::move(recording), terms, token);
        TranscriptionResult result = co_await std::move(transcription);
        recognised = std::move(result.text);
        recognisedIn = result.language;
    } catch (...) {
        failure = std::current_exception();
    }
    if (stopped())
        co_return;
    progressed(*dictation);
    Logger::timing(Logger::app(), transcriptionCompleteTiming);
    // A dictation recorded while the one before it was written goes on once that one is done,
    // so that texts arrive in the order they were spoken.
    if (m_dictation != dictation) {
        Clock &clock = m_clock;
        co_await clock.sleep(std::chrono::hours(24), dictation->shown->token());
        if (stopped())
            co_return;
        progressed(*dictation);
    }
    if (failure) {
        failProcessing(failure);
        co_return;
    }

    const QString transcript = TranscriptCleaner::removingSoundCaptions(recognised);
    if (!transcript.isEmpty())
        setPartialTranscript(transcript);
    if (transcript.trimmed().isEmpty()) {
        showError(kNoSpeechMessage, false);
        co_return;
    }
    const QString mapped = PronunciationMapper::apply(m_pronunciationPairs, transcript);
    const QString cleaned = TranscriptCleaner::cleaned(mapped);
    if (cleaned.isEmpty()) {
        showError(kNoSpeechMessage, false);
        co_return;
    }

    CompositionResponse composed;
    const std::shared_ptr<CompositionProvider> composer = m_compositionService;
    waitingForBackend();
    try {
        composed = co_await composer->compose(compositionRequest(cleaned, terms, *dictation), token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (stopped())
        co_return;
    progressed(*dictation);
    if (failure) {
        failProcessing(failure);
        co_return;
    }
    CompositionResponse response = guardedResponse(composed, transcript, cleaned);

    if (m_translationTarget != TranslationTarget::off && m_translator) {
        const std::shared_ptr<TranslationService> translator = m_translator;
        // The language the words were heard in, whatever the session's locale (C names none); the
        // locale's only when the recogniser cannot tell.
        const QLocale from = recognisedIn == QLocale::AnyLanguage ? QLocale() : QLocale(recognisedIn);
        waitingForBackend();
        const TranslationService::Outcome outcome
            = co_await translator->translate(textForOutputMode(response), m_translationTarget, from);
        if (!self)
            co_return;
        progressed(*dictation);
        if (const auto *failed = std::get_if<TranslationService::Failed>(&outcome)) {
            // Also with the overlay's result: the main window that shows the notice may be hidden.
            dictation->translationFailure = failed->message;
            showNotice(failed->message);
        } else {
            const auto &translated = std::get<TranslationService::Translated>(outcome);
            // The raw text stays what was said.
            dictation->translated = true;
            response.cleanTranscript = translated.text;
            response.structuredTranscript = translated.text;
            if (translated.tip && !m_hasShownTranslationTip) {
                m_hasShownTranslationTip = true;
                showNotice(*translated.tip);
            }
        }
    }
    if (stopped())
        co_return;

    // The desktop session is ending: the words are kept in the history, not written into an
    // application that is closing with it.
    if (m_quitSavesOnly) {
        saveSession(response, duration, *dictation);
        // Done with: a dictation recorded after it goes on.
        if (m_dictation == dictation)
            setDictationState(DictationState::idle());
        co_return;
    }

    // From here on the dictation is delivered, counted and saved whatever happens meanwhile.
    progressed(*dictation);
    const QString finalText = applyPostInsertionOptions(textForOutputMode(response));
    setCurrentOutput(response, finalText);
    const bool toSelf = TextInsertionManager::isSelfWithoutTextField(dictation->target);
    if (toSelf || m_defaults.boolValue(AppStateKeys::copyOnlyOutput).value_or(false)) {
        deliverAsCopy(*dictation, finalText, response, duration, toSelf, true);
        co_await holdThenIdle(self, token, dictation, false);
        co_return;
    }

    const TextInsertionManager::InsertionResult result
        = co_await m_textInsertion->insertText(finalText, dictation->target);
    if (!self)
        co_return;
    // While the text was being written a newer dictation may have begun (this one was cancelled
    // as stalled and the shortcut pressed again): its state is left alone, so that its recording
    // goes on and is processed as usual.
    const auto isCurrent = [&] { return m_dictation == dictation; };
    if (!result.success && !dictation->target.app) {
        // No window was active (no window manager runs), so there was nothing to paste into:
        // the text waits on the clipboard for the user to paste it.
        deliverAsCopy(*dictation, finalText, response, duration, true, isCurrent());
        if (isCurrent())
            co_await holdThenIdle(self, token, dictation, false);
        co_return;
    }
    if (!result.success) {
        saveSession(response, duration, *dictation);
        if (isCurrent())
            showError(result.leftOnClipboard ? kTargetNotInFront : kInsertionFailed, true);
        qCCritical(
            Logger::app, "Text insertion failed: %s", qUtf8Printable(result.errorMessage.value_or(u"unknown"_qs)));
        co_return;
    }
    if (m_autoSendEnterEnabled) {
        co_await m_textInsertion->pressReturnIfSafe(dictation->target);
        if (!self)
            co_return;
    }
    recordDelivered(*dictation, finalText, duration);
    setLastInsertion(insertionSummary(finalText, false, *dictation));
    if (isCurrent())
        setDictationState(DictationState::inserted());
    qCInfo(Logger::app, "Text inserted via %s", qUtf8Printable(methodName(result.method)));
    saveSession(response, duration, *dictation);
    if (isCurrent() && m_dictationState.is(DictationState::Kind::inserted))
        co_await holdThenIdle(self, token, dictation, true);
}

void AppState::deliverAsCopy(const Dictation &dictation, const QString &text, const CompositionResponse &response,
    double duration, bool notice, bool current)
{
    m_textInsertion->copyToClipboard(text);
    recordDelivered(dictation, text, duration);
    saveSession(response, duration, dictation);
    if (notice && current)
        showNotice(PlatformTexts::Dictation::copiedToClipboard.toString());
    setLastInsertion(insertionSummary(text, true, dictation));
    if (current)
        setDictationState(DictationState::inserted());
}

QCoro::Task<> AppState::holdThenIdle(
    QPointer<AppState> self, CancelToken token, std::shared_ptr<Dictation> dictation, bool resetLevel)
{
    // Written and saved: a quit need not wait for the hold.
    dictation->settled->cancel();
    // A cancel cuts the hold short; the rest happens all the same. A result that says the words
    // went out untranslated stays long enough to be read in either look.
    const bool hasMessage = m_lastInsertion && m_lastInsertion->untranslated;
    co_await m_clock.sleep(hudStyle() == HUDStyle::card || hasMessage ? kCardHold : kMiniHold, token);
    if (!self)
        co_return;
    if (m_dictationState.is(DictationState::Kind::inserted) && m_dictation == dictation) {
        if (resetLevel)
            setCurrentAudioLevel(0);
        setDictationState(DictationState::idle());
    }
    setCelebration(std::nullopt);
}

void AppState::failProcessing(const std::exception_ptr &error)
{
    setCurrentAudioLevel(0);
    const QString message = friendlyMessage(error);
    showError(message, message != kNoSpeechMessage);
    qCCritical(Logger::app, "Dictation processing failed: %s", qUtf8Printable(errorText(error)));
}

QStringList AppState::currentCustomDictionaryTerms() const
{
    return m_dictionaryTerms;
}

QList<PronunciationPair> AppState::currentPronunciationPairs() const
{
    return m_pronunciationPairs;
}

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
    if (LiveTranscriptionCapable *live = liveTranscription(); live && m_modelContext)
        live->prepareVocabulary(m_dictionaryTerms);
}

CompositionRequest AppState::compositionRequest(
    const QString &cleaned, const QStringList &terms, const Dictation &dictation) const
{
    CompositionRequest request;
    request.rawTranscript = cleaned;
    request.outputMode = m_selectedOutputMode;
    request.customDictionary = terms;
    request.appContext = dictation.appContext;
    if (const std::shared_ptr<Persona> voice = effectivePersona()) {
        request.personaName = voice->name();
        request.personaToneRaw = voice->toneRaw();
        request.personaFormalityRaw = voice->formalityRaw();
        request.personaLengthRaw = voice->lengthRaw();
        request.personaExpandContractions = voice->expandContractions();
        request.personaStripFillerWords = voice->stripFillerWords();
        request.personaAddEmoji = voice->addEmoji();
        if (!voice->customInstruction().isEmpty())
            request.personaCustomInstruction = voice->customInstruction();
    }
    return request;
}

CompositionResponse AppState::guardedResponse(
    const CompositionResponse &composed, const QString &transcript, const QString &cleaned)
{
    // A rewrite far longer than what was said has made things up: the speech wins.
    const qsizetype limit = 3 * TextSegments::graphemeCount(cleaned) + 80;
    const bool tooLong = TextSegments::graphemeCount(composed.cleanTranscript) > limit
        || (composed.structuredTranscript && TextSegments::graphemeCount(*composed.structuredTranscript) > limit);
    CompositionResponse response;
    response.rawTranscript = transcript;
    response.confidence = composed.confidence;
    if (tooLong) {
        qCCritical(Logger::app, "Model output was far longer than the speech; using the on-device text");
        response.cleanTranscript = cleaned;
    } else {
        response.cleanTranscript = composed.cleanTranscript;
        response.structuredTranscript = composed.structuredTranscript;
    }
    return response;
}

QString AppState::textForOutputMode(const CompositionResponse &response) const
{
    switch (m_selectedOutputMode) {
    case OutputMode::raw:
        return response.rawTranscript;
    case OutputMode::clean:
        return response.cleanTranscript;
    case OutputMode::structured:
        return response.structuredTranscript.value_or(response.cleanTranscript);
    }
    return response.cleanTranscript;
}

std::optional<QString> AppState::signedInAccount() const
{
    const AuthClient *auth = m_usage ? m_usage->auth() : nullptr;
    if (!auth || !auth->isSignedIn())
        return std::nullopt;
    return normalizedEmail(auth->email().value_or(QString()));
}

void AppState::recordDelivered(const Dictation &dictation, const QString &text, double duration)
{
    if (!m_accountStore)
        return;
    // The account signed in at the press signed out, or another took its place, while the words
    // were written: they count for no other account, and unlock nothing.
    if (dictation.account != signedInAccount()) {
        qCInfo(Logger::app, "%s", notCountedLog);
    } else {
        std::optional<Unlock> unlock = WordCounter::record(text, *m_accountStore, m_clock, calendar());
        // The skills of a dictation count only when its words unlocked nothing.
        if (!unlock) {
            if (const std::optional<Special> skill = m_accountStore->recordSkills(usageFacts(duration, dictation)))
                unlock = Unlock { skill->character, skill->done };
        }
        setCelebration(unlock);
    }
    if (m_analytics.isSharing())
        recordAnonymousCounts(text, usageFacts(duration, dictation));
}
