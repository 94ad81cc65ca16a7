#include "App/AppState.h"

#include "Core/Audio/AudioCaptureError.h"
#include "Models/Logger.h"
#include "Platform/Clock.h"
#include "Platform/MemoryRelease.h"
#include "Platform/PlatformTexts.h"
#include "Platform/SleepMonitor.h"

#include <QCoreApplication>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// Capture goes on this long after the release, so that the last syllable is kept.
constexpr auto kRecordingTail = 250ms;
// A dictation processing this long counts as stuck: the next press cancels it.
constexpr qint64 kStallMilliseconds = 4000;
// How often a paste waiting for a held shortcut looks at it.
constexpr auto kQueuedReleasePoll = 10ms;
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

bool AppState::startDictation()
{
    using Kind = DictationState::Kind;
    if (m_dictationState.is(Kind::error)) {
        cancelTask(m_errorResetTask);
        setDictationState(DictationState::idle());
        setCurrentError(std::nullopt);
    }
    if (!m_dictationState.is(Kind::idle) && !m_dictationState.is(Kind::inserted)) {
        qCCritical(Logger::app, "Cannot start dictation in state: %s", qUtf8Printable(label(m_dictationState)));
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
        qCCritical(Logger::app, "Cannot start dictation without microphone permission");
        m_permissions->requestMicrophonePermission();
        return false;
    }
    if (!m_permissions->speechRecognitionGranted()) {
        showError(u"Speech recognition access is needed. Grant it in Settings."_qs, true);
        qCCritical(Logger::app, "Cannot start dictation without speech recognition permission");
        m_permissions->requestSpeechRecognitionPermission();
        return false;
    }
    if (noMicrophone) {
        const std::exception_ptr error = std::make_exception_ptr(AudioCaptureError(AudioCaptureError::noMicrophone));
        showError(friendlyMessage(error), true);
        qCCritical(Logger::app, "Failed to start dictation: %s", qUtf8Printable(errorText(error)));
        return false;
    }

    m_textInsertion->captureTarget();
    setActiveAppContext(ActiveAppContext::current(m_frontWindows, m_clock));
    autoSelectPersonaIfNeeded(m_activeAppContext);
    setDictationState(DictationState::listening());
    setPartialTranscript(QString());
    setCurrentAudioLevel(0);
    setAudioLevels(QList<double>(audioLevelCount, 0.0));
    setCurrentOutput(std::nullopt);
    setCurrentError(std::nullopt);
    setDictationStartedAt(m_clock.now());
    ++m_dictationSerial;

    LiveTranscriptionCapable *live = liveTranscription();
    try {
        if (live) {
            live->setInputDevice(m_selectedMicrophoneID.value_or(QString()));
            live->beginLiveTranscription(currentCustomDictionaryTerms(), partialHandler());
        }
        // A dictation queued behind the previous one has been recording since its press.
        if (!m_audioCapture->isCapturing())
            m_audioCapture->startCapture(m_selectedMicrophoneID);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (live)
            live->cancelLiveTranscription();
        showError(friendlyMessage(error), true);
        qCCritical(Logger::app, "Failed to start dictation: %s", qUtf8Printable(errorText(error)));
        return false;
    }

    if (!std::exchange(m_startCueDone, false))
        playStartCue();
    m_lockedThisDictation = false;
    m_translatedThisDictation = false;
    installAudioChunkHandler();
    qCInfo(Logger::app, "Dictation started");
    return true;
}

void AppState::stopDictation()
{
    stopDictationAfter(kRecordingTail);
}

void AppState::stopDictationAfter(std::chrono::milliseconds tail)
{
    if (!m_dictationState.is(DictationState::Kind::listening))
        return;
    const quint64 dictation = m_dictationSerial;
    setDictationState(DictationState::processing());
    setProcessingStartedAt(m_clock.now());
    setCurrentAudioLevel(0);
    m_soundFeedback->play(SoundFeedbackService::Cue::stop);
    const TaskHandle task = std::make_shared<CancelSource>();
    setProcessingTask(task);
    m_tailTask = std::make_shared<CancelSource>();
    processAfterTail(this, task, dictation, tail, m_tailTask->token());
}

std::chrono::milliseconds AppState::tailAfter(double releasedAt) const
{
    // The release may reach this thread late: the tail counts from the release itself.
    const auto late = std::chrono::milliseconds(qint64(std::floor((m_clock.monotonicSeconds() - releasedAt) * 1000)));
    return std::clamp(kRecordingTail - late, std::chrono::milliseconds(0), std::chrono::milliseconds(kRecordingTail));
}

AppState::EndedRecording AppState::endRecording()
{
    EndedRecording ended { m_audioCapture->stopCapture(), m_audioCapture->capturedFormat() };
    // Live recognition decodes what is left straight away.
    if (LiveTranscriptionCapable *live = liveTranscription())
        live->endLiveTranscription();
    if (!m_audioCapture->isCapturing())
        m_audioCapture->prepareEngine();
    return ended;
}

QCoro::Task<> AppState::processAfterTail(
    QPointer<AppState> self, TaskHandle task, quint64 dictation, std::chrono::milliseconds tail, CancelToken cut)
{
    co_await self->m_clock.sleep(tail, cut);
    // A cancel, or a newer dictation begun meanwhile, leaves everything to what came since.
    if (!self || task->isCancelled() || !self->m_dictationState.is(DictationState::Kind::processing)
        || self->m_dictationSerial != dictation)
        co_return;

    {
        // A press for the next dictation may have ended the recording already.
        const EndedRecording recording
            = self->m_endedRecording ? *std::exchange(self->m_endedRecording, std::nullopt) : self->endRecording();
        // The transcriber reads the recording's bytes in the format they were captured in.
        self->m_transcriptionService->setCapturedFormat(recording.format);
        qCInfo(Logger::app, "Dictation stopped, processing %ld bytes", long(recording.audio.data.size()));
        co_await self->processDictation(recording.audio.data, recording.audio.duration, task->token());
    }
    // The recording's buffers are gone; a long one would otherwise keep the process at its size.
    releaseFreedMemory();
}

bool AppState::queueDictation()
{
    if (m_queuedStart)
        return false;
    // Still in the previous dictation's tail: its recording ends at this press.
    if (m_audioCapture->isCapturing()) {
        m_endedRecording = endRecording();
        cancelTask(m_tailTask);
    }
    try {
        m_audioCapture->startCapture(m_selectedMicrophoneID);
    } catch (...) {
        // Nothing records: the user hears and reads so at once; the dictation being written goes on.
        const std::exception_ptr error = std::current_exception();
        m_soundFeedback->play(SoundFeedbackService::Cue::error);
        showNotice(friendlyMessage(error));
        qCCritical(Logger::app, "Failed to start dictation: %s", qUtf8Printable(errorText(error)));
        return false;
    }
    m_queuedStart.emplace();
    qCInfo(Logger::app, "Recording; the dictation begins once the previous one is written");
    // Recording has begun: the user hears so now, not once the previous dictation is written.
    playStartCue();
    return true;
}

void AppState::startQueuedDictation()
{
    if (!m_queuedStart || m_dictationState.is(DictationState::Kind::listening)
        || m_dictationState.is(DictationState::Kind::processing))
        return;
    const QueuedStart queued = *std::exchange(m_queuedStart, std::nullopt);
    m_startCueDone = queued.cuePlayed;
    const bool started = startDictation();
    m_startCueDone = false;
    if (!started) {
        m_audioCapture->stopCapture();
        return;
    }
    if (LiveTranscriptionCapable *live = liveTranscription()) {
        for (const AudioChunk &chunk : queued.chunks)
            live->appendLiveAudio(chunk);
    }
    if (queued.releasedAt)
        stopDictationAfter(tailAfter(*queued.releasedAt));
}

QCoro::Task<> AppState::untilQueuedShortcutReleased()
{
    const QPointer<AppState> self(this);
    while (self && self->m_queuedStart && !self->m_queuedStart->releasedAt && self->m_hotkeyManager->isTriggerDown())
        co_await self->m_clock.sleep(kQueuedReleasePoll);
}

void AppState::dropQueuedDictation()
{
    m_queuedStart.reset();
    m_audioCapture->stopCapture();
    if (!m_audioCapture->isCapturing())
        m_audioCapture->prepareEngine();
    qCDebug(Logger::app, "Discarded recording");
}

void AppState::cancelDictation()
{
    m_queuedStart.reset();
    m_endedRecording.reset();
    m_audioCapture->stopCapture();
    if (m_dictationState.is(DictationState::Kind::listening))
        m_soundFeedback->play(SoundFeedbackService::Cue::stop);
    if (LiveTranscriptionCapable *live = liveTranscription())
        live->cancelLiveTranscription();
    TaskHandle processing = m_processingTask;
    cancelTask(processing);
    setProcessingTask(nullptr);
    cancelTask(m_errorResetTask);
    setDictationState(DictationState::idle());
    setCurrentAudioLevel(0);
    setPartialTranscript(QString());
    setCurrentError(std::nullopt);
    // Last: the tail's wait, woken, finds the dictation cancelled.
    cancelTask(m_tailTask);
}

bool AppState::cancelIfStalled()
{
    if (!m_dictationState.is(DictationState::Kind::processing) || !m_processingStartedAt)
        return false;
    if (m_processingStartedAt->msecsTo(m_clock.now()) < kStallMilliseconds)
        return false;
    qCCritical(Logger::app, "Writing stalled, cancelled by the hotkey");
    cancelDictation();
    return true;
}

void AppState::discardRecording()
{
    m_audioCapture->stopCapture();
    if (LiveTranscriptionCapable *live = liveTranscription())
        live->cancelLiveTranscription();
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
    qCCritical(Logger::app, "Recording interrupted: %s", qUtf8Printable(message));
    showNotice(message);
    stopDictation();
}

void AppState::playStartCue()
{
    // While the press can still turn out to be a tap, the cue waits for the tap window to pass:
    // a tap discards the recording before then, and so never sounds.
    const double remaining = m_hotkeyManager->tapWindowRemaining();
    if (remaining > 0) {
        const auto delay = std::chrono::milliseconds(qint64(std::ceil((remaining + kStartCueMargin) * 1000)));
        playStartCueLater(this, delay, m_dictationSerial);
        return;
    }
    m_soundFeedback->play(SoundFeedbackService::Cue::start);
    if (m_queuedStart)
        m_queuedStart->cuePlayed = true;
}

QCoro::Task<> AppState::playStartCueLater(QPointer<AppState> self, std::chrono::milliseconds delay, quint64 dictation)
{
    co_await self->m_clock.sleep(delay);
    // The dictation is still recording, or a recording queued behind the one being written is.
    if (!self || self->m_dictationSerial != dictation
        || !(self->m_dictationState.is(DictationState::Kind::listening) || self->m_queuedStart))
        co_return;
    self->m_soundFeedback->play(SoundFeedbackService::Cue::start);
    if (self->m_queuedStart)
        self->m_queuedStart->cuePlayed = true;
}

LiveTranscriptionCapable *AppState::liveTranscription() const
{
    return dynamic_cast<LiveTranscriptionCapable *>(m_transcriptionService.get());
}

LiveTranscriptionCapable::PartialHandler AppState::partialHandler()
{
    const QPointer<AppState> self(this);
    // Live recognition may report from its own thread: the text moves to the main thread first.
    return [self](const PartialTranscription &partial) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, text = partial.text] {
                if (!self)
                    return;
                if (self->m_dictationState.is(DictationState::Kind::listening)
                    || self->m_dictationState.is(DictationState::Kind::processing))
                    self->setPartialTranscript(text);
            },
            Qt::QueuedConnection);
    };
}

void AppState::installAudioChunkHandler()
{
    const QPointer<AppState> self(this);
    // The chunks go to the live recognition of the transcriber that began it, even when another
    // transcriber has been installed since.
    const std::weak_ptr<TranscriptionProvider> transcriber = m_transcriptionService;
    m_audioCapture->onAudioChunk = [self, transcriber](const AudioChunk &chunk) {
        if (!self)
            return;
        if (self->m_queuedStart) {
            self->m_queuedStart->chunks.append(chunk);
            return;
        }
        // Chunks still on their way when capture stopped move the meter all the same.
        self->updateLevelMeter(chunk);
        if (self->m_hotkeyManager->isLocked())
            self->m_lockedThisDictation = true;
        if (const std::shared_ptr<TranscriptionProvider> provider = transcriber.lock()) {
            if (auto *live = dynamic_cast<LiveTranscriptionCapable *>(provider.get()))
                live->appendLiveAudio(chunk);
        }
    };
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
        if (!self || self->cancelIfStalled())
            return false;
        // No speech is lost to a press that comes while the previous dictation is written.
        if (self->m_dictationState.is(DictationState::Kind::processing))
            return self->queueDictation();
        return self->startDictation();
    };
    m_hotkeyManager->onStopDictation = [self] {
        if (!self)
            return;
        const double released = self->m_hotkeyManager->actionTime();
        if (self->m_queuedStart) {
            if (!self->m_queuedStart->releasedAt)
                self->m_queuedStart->releasedAt = released;
            return;
        }
        if (self->m_dictationState.is(DictationState::Kind::listening))
            Logger::timing(Logger::app(), "shortcut released", released);
        self->stopDictationAfter(self->tailAfter(released));
    };
    m_hotkeyManager->onCancelDictation = [self] {
        if (self && self->m_queuedStart)
            self->dropQueuedDictation();
        else if (self && self->m_dictationState.is(DictationState::Kind::listening))
            self->discardRecording();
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
