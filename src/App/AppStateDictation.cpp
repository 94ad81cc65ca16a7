#include "App/AppState.h"

#include "App/Dictation.h"
#include "Core/Audio/AudioCaptureError.h"
#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Foundation/PlatformTexts.h"
#include "Platform/MemoryRelease.h"
#include "Platform/SleepMonitor.h"

#include <QCoreApplication>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// Capture goes on this long after the release, so that the last syllable is kept.
constexpr auto kRecordingTail = 250ms;
// A dictation processing this long, none of whose work has moved for as long, counts as stuck:
// the next press cancels it.
constexpr qint64 kStallMilliseconds = 4000;
// The longest a quit waits for the dictations under way.
constexpr auto kQuitWait = 2000ms;
// The start cue waits this much past the tap window, so that a tap is recognised first.
constexpr double kStartCueMargin = 0.02;

const QString kMicrophoneChanged = u"The microphone changed, so Tavro stopped. What you'd said so far was kept."_qs;

QString label(const DictationState &state)
{
    switch (state.kind()) {
    case DictationState::Kind::idle:
        return u"Ready"_qs;
    case DictationState::Kind::listening:
        return u"Listening..."_qs;
    case DictationState::Kind::processing:
        return u"Processing..."_qs;
    case DictationState::Kind::inserted:
        return u"Done"_qs;
    case DictationState::Kind::error:
        return u"Error: "_qs + state.message();
    }
    return QString();
}

} // namespace

const QString AppState::stuckMessage = u"Writing got stuck, so Tavro dropped that dictation. Please say it again."_qs;

bool AppState::startDictation()
{
    using Kind = DictationState::Kind;
    if (m_dictationState.is(Kind::error)) {
        cancelTask(m_errorResetTask);
        setDictationState(DictationState::idle());
        setCurrentError(std::nullopt);
    }
    if (!m_dictationState.is(Kind::idle) && !m_dictationState.is(Kind::inserted)) {
        qCCritical(Logger::app, "%s in state: %s", cannotStartLog, qUtf8Printable(label(m_dictationState)));
        return false;
    }
    // A microphone plugged in, or a sound server started, since the last look is found by this
    // press, not only by the next one.
    if (!m_permissions->microphoneGranted())
        m_permissions->checkMicrophonePermission();
    // No input to record from at all (no microphone, or no sound server) is not a refused
    // permission: there is nothing to grant, and the user is told what is missing instead.
    const bool noMicrophone = !m_permissions->microphoneGranted() && m_audioCapture->availableDevices().isEmpty();
    // The request runs on by itself; the user starts again once access is granted.
    if (!m_permissions->microphoneGranted() && !noMicrophone) {
        showError(u"Microphone access is needed. Grant it in Settings."_qs, true);
        qCCritical(Logger::app, "%s without microphone permission", cannotStartLog);
        m_permissions->requestMicrophonePermission();
        return false;
    }
    if (!m_permissions->speechRecognitionGranted()) {
        showError(u"Speech recognition access is needed. Grant it in Settings."_qs, true);
        qCCritical(Logger::app, "%s without speech recognition permission", cannotStartLog);
        m_permissions->requestSpeechRecognitionPermission();
        return false;
    }
    if (noMicrophone) {
        const std::exception_ptr error = std::make_exception_ptr(AudioCaptureError(AudioCaptureError::noMicrophone));
        showError(friendlyMessage(error), true);
        qCCritical(Logger::app, "Failed to start dictation: %s", qUtf8Printable(errorText(error)));
        return false;
    }

    // The capture comes first, so that the first syllable is not lost to the rest of the start.
    std::shared_ptr<Dictation> dictation;
    try {
        dictation = newDictation();
        m_audioCapture->startCapture(m_selectedMicrophoneID, listenerFor(*dictation));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (dictation)
            dictation->cancelLive();
        showError(friendlyMessage(error), true);
        qCCritical(Logger::app, "Failed to start dictation: %s", qUtf8Printable(errorText(error)));
        return false;
    }
    m_capturing = dictation;
    takeTarget(*dictation);
    dictation->shown->cancel();
    m_dictation = dictation;

    setActiveAppContext(dictation->appContext);
    autoSelectPersonaIfNeeded(m_activeAppContext);
    setDictationState(DictationState::listening());
    setPartialTranscript(QString());
    setCurrentAudioLevel(0);
    setAudioLevels(QList<double>(audioLevelCount, 0.0));
    setCurrentOutput(std::nullopt);
    setCurrentError(std::nullopt);
    setDictationStartedAt(dictation->startedAt);
    playStartCue(dictation);
    qCInfo(Logger::app, "%s", dictationStartedLog);
    return true;
}

std::shared_ptr<Dictation> AppState::newDictation()
{
    auto dictation = std::make_shared<Dictation>();
    dictation->terms = m_dictionaryTerms;
    dictation->startedAt = m_clock.now();
    dictation->account = signedInAccount();
    if (LiveTranscriptionCapable *live = liveTranscription()) {
        live->setInputDevice(m_selectedMicrophoneID.value_or(QString()));
        dictation->setLive(live->startLiveTranscription(dictation->terms, partialHandler(dictation)));
    }
    return dictation;
}

void AppState::takeTarget(Dictation &dictation)
{
    dictation.target = m_textInsertion->captureTarget();
    dictation.appContext = ActiveAppContext::current(m_frontWindows, m_clock);
}

void AppState::stopDictation()
{
    stopDictationAfter(kRecordingTail);
}

void AppState::stopDictationAfter(std::chrono::milliseconds tail)
{
    if (!m_dictationState.is(DictationState::Kind::listening))
        return;
    // Listening without a dictation begun here (the state set from outside): one with nothing
    // recorded is processed as any other.
    if (!m_dictation) {
        m_dictation = std::make_shared<Dictation>();
        m_dictation->terms = m_dictionaryTerms;
        m_dictation->account = signedInAccount();
        m_dictation->shown->cancel();
    }
    release(m_dictation, tail);
}

void AppState::release(const std::shared_ptr<Dictation> &dictation, std::chrono::milliseconds tail)
{
    const TaskHandle task = std::make_shared<CancelSource>();
    dictation->processing = task;
    dictation->tail = std::make_shared<CancelSource>();
    progressed(*dictation);
    if (dictation == m_dictation) {
        setDictationState(DictationState::processing());
        setProcessingStartedAt(m_clock.now());
        setCurrentAudioLevel(0);
    }
    m_soundFeedback->play(SoundFeedbackService::Cue::stop);
    if (dictation == m_dictation)
        setProcessingTask(task);
    processAfterTail(this, dictation, tail);
}

std::chrono::milliseconds AppState::tailAfter(double releasedAt) const
{
    // The release may reach this thread late: the tail counts from the release itself.
    const auto late = std::chrono::milliseconds(qint64(std::floor((m_clock.monotonicSeconds() - releasedAt) * 1000)));
    return std::clamp(kRecordingTail - late, std::chrono::milliseconds(0), std::chrono::milliseconds(kRecordingTail));
}

void AppState::endRecording(const std::shared_ptr<Dictation> &dictation)
{
    if (m_capturing == dictation) {
        dictation->recording = m_audioCapture->stopCapture();
        dictation->format = m_audioCapture->capturedFormat();
        m_capturing.reset();
    }
    // Live recognition decodes what is left straight away.
    dictation->endLive();
    if (!m_audioCapture->isCapturing())
        m_audioCapture->prepareEngine();
}

QCoro::Task<> AppState::processAfterTail(
    QPointer<AppState> self, std::shared_ptr<Dictation> dictation, std::chrono::milliseconds tail)
{
    const Dictation::Settles settles { dictation->settled };
    co_await self->m_clock.sleep(tail, dictation->tail->token());
    // Cancelled or discarded meanwhile: nothing of it goes on.
    if (!self || dictation->cancelled || dictation->processing->isCancelled())
        co_return;
    {
        // A press for the next dictation may have ended the recording already.
        if (!dictation->recording)
            self->endRecording(dictation);
        const AudioCaptureManager::CapturedAudio recording = *dictation->recording;
        qCInfo(Logger::app, "%s, processing %ld bytes", dictationStoppedLog, long(recording.data.size()));
        CapturedRecording captured { recording.data, dictation->format, dictation->live() };
        // Made before it is awaited: GCC 12 destroys the temporaries of a co_await expression
        // twice.
        QCoro::Task<> processing = self->processRecording(
            dictation, std::move(captured), recording.duration, dictation->processing->token());
        co_await std::move(processing);
    }
    // The recording's buffers are gone; a long one would otherwise keep the process at its size.
    dictation->recording.reset();
    releaseFreedMemory();
}

bool AppState::recordNextDictation()
{
    if (m_next)
        return false;
    std::shared_ptr<Dictation> dictation;
    // The dictation shown may still be in its tail: its recording ends at this press.
    const std::shared_ptr<Dictation> ending = m_capturing;
    try {
        dictation = newDictation();
        if (ending) {
            ending->recording = m_audioCapture->continueWithNextRecording(listenerFor(*dictation));
            ending->format = m_audioCapture->capturedFormat();
            m_capturing.reset();
            ending->endLive();
            if (ending->tail)
                ending->tail->cancel();
        } else {
            m_audioCapture->startCapture(m_selectedMicrophoneID, listenerFor(*dictation));
        }
    } catch (...) {
        // Nothing records: the user hears and reads so at once; the dictation being written goes on.
        const std::exception_ptr error = std::current_exception();
        if (dictation)
            dictation->cancelLive();
        m_soundFeedback->play(SoundFeedbackService::Cue::error);
        showNotice(friendlyMessage(error));
        qCCritical(Logger::app, "Failed to start dictation: %s", qUtf8Printable(errorText(error)));
        return false;
    }
    m_capturing = dictation;
    m_next = dictation;
    takeTarget(*dictation);
    qCInfo(Logger::app, "%s", recordingNextLog);
    // Recording has begun: the user hears so now, not once the previous dictation is written.
    playStartCue(dictation);
    return true;
}

void AppState::showNextDictation()
{
    using Kind = DictationState::Kind;
    if (!m_next || m_dictationState.is(Kind::listening) || m_dictationState.is(Kind::processing))
        return;
    const std::shared_ptr<Dictation> dictation = std::exchange(m_next, nullptr);
    if (m_dictationState.is(Kind::error)) {
        cancelTask(m_errorResetTask);
        setDictationState(DictationState::idle());
        setCurrentError(std::nullopt);
    }
    m_dictation = dictation;
    setActiveAppContext(dictation->appContext);
    autoSelectPersonaIfNeeded(m_activeAppContext);
    setDictationState(DictationState::listening());
    setPartialTranscript(dictation->partialText);
    setCurrentAudioLevel(0);
    setAudioLevels(QList<double>(audioLevelCount, 0.0));
    setCurrentOutput(std::nullopt);
    setCurrentError(std::nullopt);
    setDictationStartedAt(dictation->startedAt);
    qCInfo(Logger::app, "%s", dictationStartedLog);
    // Let go already: it is being processed.
    if (dictation->processing) {
        setDictationState(DictationState::processing());
        setProcessingStartedAt(m_clock.now());
        setProcessingTask(dictation->processing);
    }
    dictation->shown->cancel();
}

void AppState::dropNextDictation()
{
    const std::shared_ptr<Dictation> dictation = std::exchange(m_next, nullptr);
    if (!dictation)
        return;
    dictation->cancelled = true;
    dictation->cancelLive();
    dictation->shown->cancel();
    if (m_capturing == dictation) {
        m_audioCapture->stopCapture();
        m_capturing.reset();
    }
    if (!m_audioCapture->isCapturing())
        m_audioCapture->prepareEngine();
    qCDebug(Logger::app, "Discarded recording");
}

void AppState::cancelDictation()
{
    dropNextDictation();
    m_audioCapture->stopCapture();
    m_capturing.reset();
    if (m_dictationState.is(DictationState::Kind::listening))
        m_soundFeedback->play(SoundFeedbackService::Cue::stop);
    const std::shared_ptr<Dictation> dictation = m_dictation;
    if (dictation) {
        dictation->cancelled = true;
        dictation->cancelLive();
    }
    TaskHandle processing = m_processingTask;
    cancelTask(processing);
    setProcessingTask(nullptr);
    cancelTask(m_errorResetTask);
    setDictationState(DictationState::idle());
    setCurrentAudioLevel(0);
    setPartialTranscript(QString());
    setCurrentError(std::nullopt);
    // Last: the tail's wait, woken, finds the dictation cancelled.
    if (dictation && dictation->tail)
        dictation->tail->cancel();
}

bool AppState::cancelIfStalled()
{
    if (!m_dictationState.is(DictationState::Kind::processing) || !m_processingStartedAt)
        return false;
    if (m_processingStartedAt->msecsTo(m_clock.now()) < kStallMilliseconds)
        return false;
    // Slow is not stuck: a dictation whose work still moves is written, and the press records
    // the next one.
    if (m_dictation && !isStuck(*m_dictation))
        return false;
    qCCritical(Logger::app, "Writing stalled, cancelled by the hotkey");
    cancelDictation();
    // Its words are gone: the user hears and reads so, rather than finding nothing written.
    showError(stuckMessage, true);
    return true;
}

void AppState::progressed(Dictation &dictation) const
{
    dictation.lastProgress = m_clock.monotonicSeconds();
    dictation.backendUntil.reset();
}

bool AppState::isStuck(const Dictation &dictation) const
{
    const double now = m_clock.monotonicSeconds();
    // A request to the backend ends by its own time limit: until then it is work under way.
    if (dictation.backendUntil && now < *dictation.backendUntil)
        return false;
    return (now - dictation.lastProgress) * 1000 >= kStallMilliseconds;
}

bool AppState::hasDictationUnderWay() const
{
    using Kind = DictationState::Kind;
    return m_dictationState.is(Kind::listening) || m_dictationState.is(Kind::processing) || m_next;
}

void AppState::finishDictationsBeforeQuit(bool saveOnly, std::function<void()> done)
{
    using Kind = DictationState::Kind;
    m_quitting = true;
    m_quitSavesOnly = saveOnly;
    qCInfo(Logger::app, "%s", finishingBeforeQuitLog);
    // A shortcut still held is let go at the quit.
    const double now = m_clock.monotonicSeconds();
    if (m_next && !m_next->releasedAt) {
        m_next->releasedAt = now;
        release(m_next, kRecordingTail);
    }
    if (m_dictationState.is(Kind::listening)) {
        if (m_dictation)
            m_dictation->releasedAt = now;
        stopDictationAfter(kRecordingTail);
    }
    QList<std::shared_ptr<Dictation>> underWay;
    if (m_dictation && m_dictationState.is(Kind::processing))
        underWay.append(m_dictation);
    if (m_next)
        underWay.append(m_next);
    waitBeforeQuit(this, std::move(underWay), std::move(done));
}

QCoro::Task<> AppState::waitBeforeQuit(
    QPointer<AppState> self, QList<std::shared_ptr<Dictation>> dictations, std::function<void()> done)
{
    Clock &clock = self->m_clock;
    const auto deadline = clock.monotonic() + kQuitWait;
    for (const std::shared_ptr<Dictation> &dictation : std::as_const(dictations)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.monotonic());
        if (left.count() > 0 && !dictation->settled->isCancelled())
            co_await clock.sleep(left, dictation->settled->token());
    }
    const bool lost = std::any_of(dictations.begin(), dictations.end(),
        [](const std::shared_ptr<Dictation> &dictation) { return !dictation->settled->isCancelled(); });
    if (lost)
        qCCritical(Logger::app, "%s", lostAtQuitLog);
    // Should the quit not go through after all (the user keeps Tavro running), presses work
    // again as before.
    if (self) {
        self->m_quitting = false;
        self->m_quitSavesOnly = false;
    }
    done();
}

void AppState::discardRecording()
{
    m_audioCapture->stopCapture();
    m_capturing.reset();
    if (m_dictation) {
        m_dictation->cancelled = true;
        m_dictation->cancelLive();
    }
    setDictationState(DictationState::idle());
    setCurrentAudioLevel(0);
    setPartialTranscript(QString());
    if (!m_audioCapture->isCapturing())
        m_audioCapture->prepareEngine();
    qCDebug(Logger::app, "Discarded recording");
}

void AppState::endForInterruption(const QString &message)
{
    if (!m_dictationState.is(DictationState::Kind::listening))
        return;
    qCCritical(Logger::app, "%s: %s", interruptedLog, qUtf8Printable(message));
    showNotice(message);
    stopDictation();
}

void AppState::playStartCue(const std::shared_ptr<Dictation> &dictation)
{
    // While the press can still turn out to be a tap, the cue waits for the tap window to pass:
    // a tap discards the recording before then, and so never sounds.
    const double remaining = m_hotkeyManager->tapWindowRemaining();
    if (remaining > 0) {
        const auto delay = std::chrono::milliseconds(qint64(std::ceil((remaining + kStartCueMargin) * 1000)));
        playStartCueLater(this, delay, dictation);
        return;
    }
    m_soundFeedback->play(SoundFeedbackService::Cue::start);
    dictation->cuePlayed = true;
}

QCoro::Task<> AppState::playStartCueLater(
    QPointer<AppState> self, std::chrono::milliseconds delay, std::weak_ptr<Dictation> weak)
{
    co_await self->m_clock.sleep(delay);
    const std::shared_ptr<Dictation> dictation = weak.lock();
    // Still recording: the dictation shown, listening, or the next one.
    if (!self || !dictation || dictation->cancelled || dictation->cuePlayed)
        co_return;
    const bool listening = dictation == self->m_dictation && self->m_dictationState.is(DictationState::Kind::listening);
    if (!listening && dictation != self->m_next)
        co_return;
    self->m_soundFeedback->play(SoundFeedbackService::Cue::start);
    dictation->cuePlayed = true;
}

LiveTranscriptionCapable *AppState::liveTranscription() const
{
    return dynamic_cast<LiveTranscriptionCapable *>(m_transcriptionService.get());
}

AudioCaptureManager::Listener AppState::listenerFor(const Dictation &dictation)
{
    std::shared_ptr<LiveTranscription> live = dictation.live();
    if (!live)
        return {};
    return [live](const AudioFormat &format, QByteArrayView samples) { live->append(format, samples); };
}

LiveTranscriptionCapable::PartialHandler AppState::partialHandler(const std::shared_ptr<Dictation> &dictation)
{
    const QPointer<AppState> self(this);
    const std::weak_ptr<Dictation> weak = dictation;
    // Live recognition may report from its own thread: the text moves to the main thread first.
    return [self, weak](const PartialTranscription &partial) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, weak, text = partial.text] {
                const std::shared_ptr<Dictation> dictation = weak.lock();
                if (!self || !dictation || dictation->cancelled)
                    return;
                if (text != dictation->partialText)
                    self->progressed(*dictation);
                dictation->partialText = text;
                if (dictation == self->m_dictation
                    && (self->m_dictationState.is(DictationState::Kind::listening)
                        || self->m_dictationState.is(DictationState::Kind::processing)))
                    self->setPartialTranscript(text);
            },
            Qt::QueuedConnection);
    };
}

void AppState::handleAudioChunk(const AudioChunk &chunk)
{
    const std::shared_ptr<Dictation> dictation = m_capturing ? m_capturing : m_dictation;
    if (dictation && m_hotkeyManager->isLocked())
        dictation->locked = true;
    // Recorded behind the dictation being written: the meter stays with the one shown.
    if (dictation && dictation == m_next)
        return;
    // Chunks still on their way when capture stopped move the meter all the same.
    updateLevelMeter(chunk);
}

bool AppState::lockedThisDictation() const
{
    return m_dictation && m_dictation->locked;
}

bool AppState::translatedThisDictation() const
{
    return m_dictation && m_dictation->translated;
}

QString AppState::errorText(const std::exception_ptr &error)
{
    if (!error)
        return u"unknown error"_qs;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) { }
    return u"unknown error"_qs;
}

void AppState::setupHotkeyCallbacks()
{
    const QPointer<AppState> self(this);
    m_hotkeyManager->onStartDictation = [self] {
        if (!self || self->m_quitting || self->cancelIfStalled())
            return false;
        // No speech is lost to a press that comes while the previous dictation is written.
        if (self->m_dictationState.is(DictationState::Kind::processing))
            return self->recordNextDictation();
        return self->startDictation();
    };
    m_hotkeyManager->onStopDictation = [self] {
        if (!self)
            return;
        const double released = self->m_hotkeyManager->actionTime();
        if (const std::shared_ptr<Dictation> next = self->m_next) {
            if (!next->releasedAt) {
                Logger::timing(Logger::app(), shortcutReleasedTiming, released);
                next->releasedAt = released;
                self->release(next, self->tailAfter(released));
            }
            return;
        }
        if (self->m_dictationState.is(DictationState::Kind::listening)) {
            Logger::timing(Logger::app(), shortcutReleasedTiming, released);
            self->m_dictation->releasedAt = released;
        }
        self->stopDictationAfter(self->tailAfter(released));
    };
    m_hotkeyManager->onCancelDictation = [self] {
        if (self && self->m_next && !self->m_next->releasedAt)
            self->dropNextDictation();
        else if (self && self->m_dictationState.is(DictationState::Kind::listening))
            self->discardRecording();
    };
    m_audioCapture->onAudioChunk = [self](const AudioChunk &chunk) {
        if (self)
            self->handleAudioChunk(chunk);
    };
    m_audioCapture->onInterrupted = [self] {
        if (self)
            self->endForInterruption(kMicrophoneChanged);
    };
    m_sleepObserver = connect(&m_sleepMonitor, &SleepMonitor::willSleep, this,
        [this] { endForInterruption(PlatformTexts::Dictation::wentToSleep.toString()); });
    m_permissions->setOnAccessibilityGranted([self] {
        if (!self)
            return;
        qCInfo(Logger::hotkeys, "Accessibility granted via polling, registering hotkey");
        self->m_hotkeyManager->registerShortcuts();
    });
    m_hotkeyManager->onRegistered = [self] {
        if (!self)
            return;
        qCInfo(Logger::hotkeys, "Hotkey monitors confirmed, marking accessibility granted");
        self->m_permissions->markAccessibilityGranted();
    };
}
