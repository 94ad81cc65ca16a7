#include "App/DictationFlow.h"

#include "App/AppStateKeys.h"
#include "App/Dictation.h"
#include "App/DictationDisplay.h"
#include "App/DictationFlowContext.h"
#include "App/FriendlyMessage.h"
#include "App/SoundFeedbackService.h"
#include "App/TranscriptCleaner.h"
#include "Core/Audio/AudioCaptureError.h"
#include "Core/Permissions/PermissionsManager.h"
#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Foundation/PlatformTexts.h"
#include "Foundation/TextSegments.h"
#include "Foundation/UserDefaults.h"
#include "Models/DictationSession.h"
#include "Models/LocalizedNumber.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"
#include "Models/StoreError.h"
#include "Platform/MemoryRelease.h"
#include "Platform/SleepMonitor.h"
#include "Services/Account/AccountStore.h"
#include "Services/Account/WordCounter.h"
#include "Services/Analytics/UsageAnalytics.h"
#include "Services/Transcription/TranscriptionRouter.h"
#include "Services/TranslationService.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFile>
#include <QLocale>
#include <QUuid>
#include <QtConcurrent>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// Capture goes on this long after the release, so that the last syllable is kept.
constexpr auto kRecordingTail = 250ms;
// How much of a recording cut short before its release the input may lack from its press and still
// count as whole up to it (seconds): the input opens a moment after the press.
constexpr double kCutTolerance = 0.1;
// The capture bounds a recording at its release and this tail before this thread hears of the
// release: its live recognition then hears nothing past its end.
static_assert(std::chrono::duration<double>(kRecordingTail).count() == AudioTimeline::releaseBoundSeconds);
// A dictation processing this long, none of whose work has moved for as long while the program
// could run, counts as stuck: the next press cancels it.
constexpr qint64 kStallMilliseconds = 4000;
// How often the processor time of a dictation's recogniser is looked at while it is written, and
// how far the capture has read of a recording that waits for its end.
constexpr auto kWorkLook = 250ms;
// A capture that reads nothing of a recording waiting for its end for this long, while the program
// could run, its thread neither running nor waiting for a processor, waits for a stream that sends
// nothing: the recording ends with what it has. A server that hangs is told by the stream itself
// first (a second of quiet, then a round trip unanswered for three more, counted in looks that came
// on time); this is longer, so that a server slow on a busy machine, still sending what it kept
// through a hold, is not taken for one that hangs.
constexpr double kCaptureStallSeconds = 6;
// The longest a quit waits for the dictations under way.
constexpr auto kQuitWait = 2000ms;
// The start cue waits this much past the tap window, so that a tap is recognised first.
constexpr double kStartCueMargin = 0.02;
// A recording shorter than this (seconds) holds nothing the user said.
constexpr double kNothingRecorded = 0.05;
// How long the result stays in front before the state returns to idle, in each overlay look.
constexpr auto kMiniHold = 1200ms;
constexpr auto kCardHold = 3500ms;
// The longest a step that asks the backend may wait for its answer: no request of a dictation
// has a longer time limit of its own (the upload of a long piece of a recording has 90 s).
constexpr double kBackendStepLimit = 90;

const QString kMicrophoneChanged = u"The microphone changed, so Tavro stopped. What you'd said so far was kept."_qs;
const QString kNoSpeechMessage = u"Didn't catch that. Try again."_qs;
// Why a recording could not start when the capture refused it without a failure of the input's own.
const QString kMicrophoneDidNotStart = u"the microphone did not start"_qs;
const QString kTargetNotInFront
    = u"Tavro didn't paste because another app was in front. The text is on your clipboard and in History."_qs;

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

// An amount of time as the user reads it, in whole seconds, at least one: "30 seconds", "1 minute",
// "2 minutes 5 seconds".
QString amountInWords(double seconds)
{
    // Far more than any loss, and never a conversion out of range.
    const qint64 whole = std::max<qint64>(1, std::llround(std::clamp(seconds, 0.0, 1e9)));
    const auto counted = [](qint64 count, const QString &unit) {
        return LocalizedNumber::plain(count) + u' ' + unit + (count == 1 ? QString() : u"s"_qs);
    };
    const qint64 minutes = whole / 60;
    const qint64 rest = whole % 60;
    if (minutes == 0)
        return counted(rest, u"second"_qs);
    if (rest == 0)
        return counted(minutes, u"minute"_qs);
    return counted(minutes, u"minute"_qs) + u' ' + counted(rest, u"second"_qs);
}

QString methodName(TextInsertionManager::InsertionMethod method)
{
    return method == TextInsertionManager::InsertionMethod::accessibility ? u"accessibility"_qs : u"pasteboard"_qs;
}

// The words of a log line about a failure.
QString errorText(const std::exception_ptr &error)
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

// Whether a dictation's step stops where it is: the flow is gone, or the dictation was cancelled.
bool stopped(const QPointer<DictationFlow> &self, const CancelToken &token, const Dictation &dictation)
{
    return !self || token.isCancelled() || dictation.cancelled;
}

} // namespace

const QString DictationFlow::stuckMessage
    = u"Writing got stuck, so Tavro stopped that dictation. What it heard is in History."_qs;
const QString DictationFlow::stuckKeptMessage
    = u"Writing got stuck, so Tavro stopped that dictation. It will be in History once it's recognised."_qs;
const QString DictationFlow::stuckLostMessage
    = u"Writing got stuck, so Tavro dropped that dictation and couldn't keep it. Please say it again."_qs;
const QString DictationFlow::stuckWrittenMessage = u"The dictation that got stuck is now in History."_qs;
const QString DictationFlow::insertionFailedMessage = u"Couldn't insert the text. It's saved in History."_qs;
const QString DictationFlow::startLostMessage
    = u"Tavro was held up for over five minutes and lost the first %1 of that dictation."_qs;
const QString DictationFlow::partLostMessage
    = u"Tavro couldn't record %1 of that dictation, so its text lacks what you said then."_qs;
const QString DictationFlow::wholeLostMessage
    = u"Tavro couldn't record any of that dictation, so nothing of it was kept. Please say it again."_qs;
const QString DictationFlow::dictationTimeMessage = u"That dictation began at %1."_qs;

// --- Made with its context: the shortcut, the capture and the sleep signal reach the flow ---

DictationFlow::DictationFlow(DictationFlowContext &context)
    : m_context(context)
    , m_runningTime(context.clock())
{
    const QPointer<DictationFlow> self(this);
    HotkeyManager &hotkeys = context.hotkeyManager();
    hotkeys.onStartDictation = [self](const HotkeyManager::Press &press) { return self && self->press(press); };
    hotkeys.onStopDictation = [self](double releasedAt) {
        if (self)
            self->released(releasedAt);
    };
    hotkeys.onCancelDictation = [self](double cancelledAt) {
        if (self)
            self->tapped(cancelledAt);
    };
    // The microphone opens at the press itself, while this thread may be held: the recording the
    // press starts, once this thread reads it, holds the speech from the press. A recording held to
    // talk ends at the release itself: the capture keeps nothing past it for a recording this thread
    // has not ended yet.
    hotkeys.setEarlyPressHandler(context.audioCapture().pressOpener());
    hotkeys.setEarlyReleaseHandler(context.audioCapture().releaseReporter());
    context.audioCapture().onAudioChunk = [self](const AudioChunk &chunk) {
        if (self)
            self->handleAudioChunk(chunk);
    };
    context.audioCapture().onInterrupted = [self](bool soundServerStopped) {
        if (self)
            self->endForInterruption(self->interruptionMessage(soundServerStopped));
    };
    m_sleepObserver = connect(&context.sleepMonitor(), &SleepMonitor::willSleep, this,
        [this] { endForInterruption(PlatformTexts::Dictation::wentToSleep.toString()); });
    // A paste waiting for the user's keys or for the application's fetch is at work.
    context.textInsertion().setWaitingHandler([self] {
        if (!self)
            return;
        if (const std::shared_ptr<Dictation> inserting = self->m_inserting.lock())
            self->moved(*inserting);
    });
}

DictationFlow::~DictationFlow()
{
    // Work posted to the flow (the next dictation's turn) does not come due while it goes.
    QCoreApplication::removePostedEvents(this);
    disconnect(m_sleepObserver);
    // The capture hands nothing more to the dictations' live recognitions, nor their recordings to
    // a flow that is gone.
    m_context.audioCapture().stopCapture();
    if (m_dictation)
        m_dictation->cancelLive();
    for (const std::shared_ptr<Dictation> &dictation : std::as_const(m_queue))
        dictation->cancelLive();
}

// --- The press ---

bool DictationFlow::press(const HotkeyManager::Press &press)
{
    if (m_quitting)
        return false;
    // A stuck dictation is given up (the ones behind it come forward), and the press records all
    // the same.
    cancelIfStalled();
    // No speech is lost to a press that comes while the previous dictation is written; nor does
    // it jump ahead of dictations recorded before it, which wait for their turn while the one just
    // written leaves the front (the turn comes with the event loop's next round, and the press may
    // be read first).
    if (m_context.display().state().is(DictationState::Kind::processing) || !m_queue.isEmpty())
        return recordNextDictation(press);
    return start(press);
}

bool DictationFlow::start(const HotkeyManager::Press &press)
{
    using Kind = DictationState::Kind;
    const DictationDisplay &display = m_context.display();
    PermissionsManager &permissions = m_context.permissions();
    AudioCaptureManager &capture = m_context.audioCapture();
    if (display.state().is(Kind::error))
        leaveError();
    if (!display.state().is(Kind::idle) && !display.state().is(Kind::inserted)) {
        qCCritical(Logger::app, "%s in state: %s", cannotStartLog, qUtf8Printable(label(display.state())));
        return false;
    }
    // Read after the microphone or its sound server went (this thread held still), a press whose
    // speech the capture kept records that, whatever is missing now.
    const bool kept = press.pressedAt && capture.keptAfterItsInputEnded(*press.pressedAt);
    // A microphone plugged in, or a sound server started, since the last look is found by this
    // press, not only by the next one. Just after launch, a sound server that has not answered
    // yet is waited for rather than taken for no microphone.
    if (!kept && !permissions.microphoneGranted()) {
        capture.waitForInputs();
        permissions.checkMicrophonePermission();
    }
    // No input to record from at all (no microphone, or no sound server) is not a refused
    // permission: there is nothing to grant, and the user is told what is missing instead (the
    // sound server, where that is what keeps the microphone away).
    const bool noMicrophone = !kept && !permissions.microphoneGranted() && capture.availableDevices().isEmpty();
    // Inputs that are there but none of which opens leave nothing to record from either, and are
    // said the same way; the request looks again, and the user starts again once one opens.
    if (!kept && !permissions.microphoneGranted() && !noMicrophone) {
        m_context.showError(permissions.microphoneMissingMessage(), true);
        qCCritical(Logger::app, "%s without microphone permission", cannotStartLog);
        permissions.requestMicrophonePermission();
        return false;
    }
    if (!permissions.speechRecognitionGranted()) {
        m_context.showError(u"Speech recognition access is needed. Grant it in Settings."_qs, true);
        qCCritical(Logger::app, "%s without speech recognition permission", cannotStartLog);
        permissions.requestSpeechRecognitionPermission();
        return false;
    }
    if (noMicrophone) {
        // Logged as the user is told: no sound server is not a missing microphone.
        m_context.showError(permissions.microphoneMissingMessage(), true);
        qCCritical(
            Logger::app, "Failed to start dictation: %s", qUtf8Printable(permissions.microphoneMissingMessage()));
        return false;
    }

    std::exception_ptr failure;
    const std::shared_ptr<Dictation> dictation = startRecording(press, nullptr, failure);
    if (!dictation) {
        m_context.showError(friendlyMessage(failure), true);
        return false;
    }
    bringToFront(dictation);
    playStartCue(dictation, press.tapWindowEndsAt);
    return true;
}

std::shared_ptr<Dictation> DictationFlow::startRecording(
    const HotkeyManager::Press &press, const std::shared_ptr<Dictation> &ending, std::exception_ptr &failure)
{
    // The capture comes first, so that the first syllable is not lost to the rest of the start.
    std::shared_ptr<Dictation> dictation;
    try {
        dictation = newDictation(press);
        if (ending) {
            // Its recording ends where this one begins, the capture going on from the same input;
            // or at its own release and tail, where that comes first.
            endRecordingAt(ending, press.pressedAt.value_or(m_context.clock().monotonicSeconds()), true);
            if (ending->tail)
                ending->tail->cancel();
        }
        // Only a press of the shortcut held to talk ends at its release; a start from a screen has
        // none.
        const bool endsAtRelease = press.pressedAt && !press.locked;
        dictation->recordingId = m_context.audioCapture().startCapture(
            m_context.selectedMicrophoneID(), listenerFor(*dictation), press.pressedAt, endsAtRelease);
        // The capture can also refuse without an error of the input's own (the sound server ended
        // the stream while the dictation before was in its tail): nothing would be recorded.
        if (!dictation->recordingId)
            throw AudioCaptureError(AudioCaptureError::engineStartFailed, kMicrophoneDidNotStart);
    } catch (...) {
        failure = std::current_exception();
        if (dictation)
            dictation->cancelLive();
        qCCritical(Logger::app, "Failed to start dictation: %s", qUtf8Printable(errorText(failure)));
        return nullptr;
    }
    m_capturing = dictation;
    takeTarget(*dictation);
    return dictation;
}

std::shared_ptr<Dictation> DictationFlow::newDictation(const HotkeyManager::Press &press)
{
    auto dictation = std::make_shared<Dictation>();
    dictation->terms = m_context.dictionaryTerms();
    dictation->startedAt = m_context.clock().now();
    dictation->pressedAt = press.pressedAt;
    if (press.pressedAt)
        dictation->pressReadLate = std::max(0.0, m_context.clock().monotonicSeconds() - *press.pressedAt);
    dictation->account = m_context.signedInAccount();
    dictation->locked = press.locked;
    if (LiveTranscriptionCapable *live = liveTranscription()) {
        live->setInputDevice(m_context.selectedMicrophoneID().value_or(QString()));
        dictation->setLive(live->startLiveTranscription(dictation->terms, partialHandler(dictation)));
        if (dictation->live())
            dictation->live()->setProgressHandler(progressHandler(dictation));
    }
    return dictation;
}

void DictationFlow::takeTarget(Dictation &dictation)
{
    dictation.target = m_context.textInsertion().captureTarget();
    dictation.appContext = ActiveAppContext::current(m_context.frontWindows(), m_context.clock());
}

void DictationFlow::bringToFront(const std::shared_ptr<Dictation> &dictation)
{
    DictationDisplay &display = m_context.display();
    m_dictation = dictation;
    display.setAppContext(dictation->appContext);
    m_context.autoSelectPersonaIfNeeded(dictation->appContext);
    // One let go already comes to the front being processed: it never passes through listening,
    // whose end would tell the shortcut that a recording ended while the next press may be held.
    show(dictation->processing ? DictationState::processing() : DictationState::listening());
    display.setPartialTranscript(dictation->partialText);
    display.setCurrentAudioLevel(0);
    display.setAudioLevels(QList<double>(DictationDisplay::audioLevelCount, 0.0));
    display.setOutput(std::nullopt);
    m_context.setCurrentError(std::nullopt);
    display.setStartedAt(dictation->startedAt);
    qCInfo(Logger::app, "%s", dictationStartedLog);
    if (dictation->processing)
        dictation->processingStartedAt = m_context.clock().now();
    dictation->shown.set();
}

void DictationFlow::playStartCue(const std::shared_ptr<Dictation> &dictation, std::optional<double> tapWindowEndsAt)
{
    // While the press can still turn out to be a tap, the cue waits for the tap window to pass:
    // a tap discards the recording before then, and so never sounds.
    const double remaining = tapWindowEndsAt ? *tapWindowEndsAt - m_context.clock().monotonicSeconds() : 0;
    if (remaining > 0) {
        const auto delay = std::chrono::milliseconds(qint64(std::ceil((remaining + kStartCueMargin) * 1000)));
        playStartCueLater(this, delay, dictation);
        return;
    }
    m_context.soundFeedback().play(SoundFeedbackService::Cue::start);
    dictation->cuePlayed = true;
}

QCoro::Task<> DictationFlow::playStartCueLater(
    QPointer<DictationFlow> self, std::chrono::milliseconds delay, std::weak_ptr<Dictation> weak)
{
    co_await self->m_context.clock().sleep(delay);
    const std::shared_ptr<Dictation> dictation = weak.lock();
    // Still recording: the dictation in front, listening, or the next one.
    if (!self || !dictation || dictation->cancelled || dictation->cuePlayed)
        co_return;
    const bool listening
        = dictation == self->m_dictation && self->m_context.display().state().is(DictationState::Kind::listening);
    if (!listening && !self->m_queue.contains(dictation))
        co_return;
    self->m_context.soundFeedback().play(SoundFeedbackService::Cue::start);
    dictation->cuePlayed = true;
}

// --- While it records ---

LiveTranscriptionCapable *DictationFlow::liveTranscription() const
{
    return dynamic_cast<LiveTranscriptionCapable *>(m_context.transcriptionService().get());
}

AudioCaptureManager::Listener DictationFlow::listenerFor(const Dictation &dictation)
{
    // Every read of the capture goes to the dictation's live recognition, on the capture thread.
    std::shared_ptr<LiveTranscription> live = dictation.live();
    if (!live)
        return {};
    return [live](const AudioFormat &format, QByteArrayView samples) { live->append(format, samples); };
}

LiveTranscriptionCapable::PartialHandler DictationFlow::partialHandler(const std::shared_ptr<Dictation> &dictation)
{
    // Live recognition reports on the main thread.
    const QPointer<DictationFlow> self(this);
    const std::weak_ptr<Dictation> weak = dictation;
    return [self, weak](const PartialTranscription &partial) {
        const std::shared_ptr<Dictation> dictation = weak.lock();
        if (!self || !dictation || dictation->cancelled)
            return;
        if (partial.text != dictation->partialText)
            self->moved(*dictation);
        dictation->partialText = partial.text;
        // What the recogniser heard of the whole recording: the text to save should a quit not
        // wait for the transcription.
        if (partial.isFinal && !dictation->bestText)
            dictation->bestText = self->plainText(partial.text);
        const DictationState state = self->m_context.display().state();
        if (dictation == self->m_dictation
            && (state.is(DictationState::Kind::listening) || state.is(DictationState::Kind::processing)))
            self->m_context.display().setPartialTranscript(partial.text);
    };
}

std::function<void()> DictationFlow::progressHandler(const std::shared_ptr<Dictation> &dictation)
{
    const QPointer<DictationFlow> self(this);
    const std::weak_ptr<Dictation> weak = dictation;
    return [self, weak] {
        const std::shared_ptr<Dictation> dictation = weak.lock();
        if (self && dictation && !dictation->cancelled)
            self->moved(*dictation);
    };
}

void DictationFlow::handleAudioChunk(const AudioChunk &chunk)
{
    // Recorded behind the dictation being written: the meter stays with the one in front.
    if (m_capturing && m_capturing != m_dictation)
        return;
    // Chunks still on their way when capture stopped move the meter all the same.
    updateLevelMeter(chunk);
}

void DictationFlow::updateLevelMeter(const AudioChunk &chunk)
{
    // Rises at once, falls gently.
    DictationDisplay &display = m_context.display();
    const QList<double> old = display.audioLevels();
    double level = DictationDisplay::audioLevel(chunk);
    const double previous = old.isEmpty() ? 0 : old.last();
    if (!(level > previous))
        level = 0.4 * level + 0.6 * previous;
    display.setCurrentAudioLevel(level);
    QList<double> levels = old;
    if (!levels.isEmpty())
        levels.removeFirst();
    levels.append(level);
    display.setAudioLevels(levels);
}

// --- The release: the tail, then the recording is processed ---

void DictationFlow::released(double releasedAt)
{
    if (!m_queue.isEmpty()) {
        const std::shared_ptr<Dictation> next = m_queue.last();
        if (!next->releasedAt) {
            Logger::timing(Logger::app(), shortcutReleasedTiming, releasedAt);
            next->releasedAt = releasedAt;
            release(next, tailAfter(releasedAt));
        }
        return;
    }
    if (!m_context.display().state().is(DictationState::Kind::listening))
        return;
    Logger::timing(Logger::app(), shortcutReleasedTiming, releasedAt);
    m_dictation->releasedAt = releasedAt;
    release(m_dictation, tailAfter(releasedAt));
}

void DictationFlow::stop()
{
    if (m_dictation && m_context.display().state().is(DictationState::Kind::listening))
        release(m_dictation, kRecordingTail);
}

void DictationFlow::release(const std::shared_ptr<Dictation> &dictation, std::chrono::milliseconds tail)
{
    const auto task = std::make_shared<CancelSource>();
    dictation->processing = task;
    dictation->tail = std::make_shared<CancelSource>();
    // The recording ends at the release's own time and the tail, however late this thread heard
    // of it; or earlier, where the next dictation's press came first.
    const double endsAt = dictation->releasedAt
        ? *dictation->releasedAt + std::chrono::duration<double>(kRecordingTail).count()
        : m_context.clock().monotonicSeconds() + std::chrono::duration<double>(tail).count();
    if (!dictation->recordingEndsAt || endsAt < *dictation->recordingEndsAt)
        dictation->recordingEndsAt = endsAt;
    // The capture thread knows the end from now on: the live recognition hears nothing past it,
    // and so needs no second pass over the recording.
    if (!dictation->recording)
        m_context.audioCapture().setCaptureEnd(dictation->recordingId, *dictation->recordingEndsAt);
    m_runningTime.start();
    progressed(*dictation);
    if (dictation == m_dictation) {
        show(DictationState::processing());
        dictation->processingStartedAt = m_context.clock().now();
        m_context.display().setCurrentAudioLevel(0);
    }
    m_context.soundFeedback().play(SoundFeedbackService::Cue::stop);
    processAfterTail(this, dictation, tail);
    if (dictation->live() && dictation->live()->workSeconds())
        watchWork(this, dictation);
}

QCoro::Task<> DictationFlow::watchWork(QPointer<DictationFlow> self, std::weak_ptr<Dictation> weak)
{
    Clock &clock = self->m_context.clock();
    for (;;) {
        co_await clock.sleep(kWorkLook);
        const std::shared_ptr<Dictation> dictation = weak.lock();
        if (!self || !dictation || dictation->cancelled || dictation->settled.isSet())
            co_return;
        self->sawWork(*dictation);
    }
}

bool DictationFlow::sawWork(Dictation &dictation) const
{
    const std::optional<double> work = dictation.live() ? dictation.live()->workSeconds() : std::nullopt;
    if (!work || (dictation.workAtLastMove && *work <= *dictation.workAtLastMove))
        return false;
    moved(dictation);
    return true;
}

std::chrono::milliseconds DictationFlow::tailAfter(double releasedAt) const
{
    // The release may reach this thread late: the tail counts from the release itself.
    const auto late
        = std::chrono::milliseconds(qint64(std::floor((m_context.clock().monotonicSeconds() - releasedAt) * 1000)));
    return std::clamp(kRecordingTail - late, std::chrono::milliseconds(0), std::chrono::milliseconds(kRecordingTail));
}

void DictationFlow::endRecording(const std::shared_ptr<Dictation> &dictation, bool serverStopped)
{
    if (dictation->recording)
        return;
    AudioCaptureManager::CapturedAudio audio
        = m_context.audioCapture().endCaptureNow(dictation->recordingId, serverStopped);
    // Its `finished` has handed the recording over already when its end had been given.
    recorded(dictation, std::move(audio));
}

void DictationFlow::endRecordingAt(const std::shared_ptr<Dictation> &dictation, double endAt, bool nextFollows)
{
    if (dictation->recording)
        return;
    if (!dictation->recordingEndsAt || endAt < *dictation->recordingEndsAt)
        dictation->recordingEndsAt = endAt;
    const QPointer<DictationFlow> self(this);
    const std::weak_ptr<Dictation> weak = dictation;
    m_context.audioCapture().endCaptureAt(
        dictation->recordingId, *dictation->recordingEndsAt,
        [self, weak](AudioCaptureManager::CapturedAudio audio) {
            const std::shared_ptr<Dictation> dictation = weak.lock();
            if (self && dictation)
                self->recorded(dictation, std::move(audio));
        },
        nextFollows);
}

void DictationFlow::recorded(const std::shared_ptr<Dictation> &dictation, AudioCaptureManager::CapturedAudio audio)
{
    if (dictation->recording)
        return;
    AudioCaptureManager &capture = m_context.audioCapture();
    // Told once the recording is kept, with how much it lost: a tap's dropped recording is nothing
    // the user misses.
    double lost = audio.lostAtStart;
    // Read later than the audio kept for it, where no input was open to keep it (the microphone
    // not opened at the press): what it lacks of its press-to-end.
    if (dictation->pressReadLate > AudioCaptureManager::unclaimedSeconds && dictation->recordingEndsAt)
        lost = std::max(lost, *dictation->recordingEndsAt - *dictation->pressedAt - audio.duration);
    // Never more than the dictation itself, press to end, which it may have lost whole.
    // What it lacks of its press-to-end, however that was lost: audio the sound server dropped
    // while Tavro was held still, or a microphone that opened well after the press. A recording
    // cut short by a server that went away is told as that, below.
    double missing = 0;
    if (dictation->pressedAt && dictation->recordingEndsAt && !audio.cutShort)
        missing = std::max(0.0, *dictation->recordingEndsAt - *dictation->pressedAt - audio.duration);
    const bool nothingRecorded = audio.duration < kNothingRecorded;
    if (dictation->pressedAt && dictation->recordingEndsAt) {
        lost = std::min(lost, *dictation->recordingEndsAt - *dictation->pressedAt);
        missing = std::min(missing, *dictation->recordingEndsAt - *dictation->pressedAt);
    }
    if (!dictation->cancelled) {
        if (missing >= 1 && nothingRecorded) {
            dictation->lostWhole = true;
            tellLoss(*dictation, wholeLostMessage);
        } else if (lost >= 1) {
            tellLoss(*dictation, startLostMessage.arg(amountInWords(lost)));
        } else if (missing >= 1) {
            tellLoss(*dictation, partLostMessage.arg(amountInWords(missing)));
        }
    }
    // Let go already, and cut short by a sound server that went away while the capture still read
    // up to its release (the audio stopped coming a moment before it): what was said after that is
    // not in it, and the user hears why. Cut in the tail alone, it lacks nothing said. Where nothing
    // at all came, nothing was kept: the user reads what keeps the microphone away.
    const bool cutBeforeRelease = dictation->pressedAt && dictation->releasedAt
        && *dictation->pressedAt + audio.duration < *dictation->releasedAt - kCutTolerance;
    if (audio.cutShort && cutBeforeRelease && !dictation->cancelled && !dictation->interruptionTold) {
        if (nothingRecorded) {
            dictation->lostWhole = true;
            m_context.permissions().checkMicrophonePermission();
            const QString missingMicrophone = m_context.permissions().microphoneMissingMessage();
            tellInterrupted(*dictation, missingMicrophone.isEmpty() ? wholeLostMessage : missingMicrophone);
        } else {
            tellInterrupted(*dictation, interruptionMessage(audio.cutByServer));
        }
    }
    dictation->recording = std::move(audio);
    dictation->format = capture.capturedFormat();
    if (m_capturing == dictation)
        m_capturing.reset();
    // Live recognition decodes what is left straight away.
    dictation->endLive();
    dictation->recorded.set();
    if (!capture.isCapturing())
        capture.prepareEngine();
}

QCoro::Task<> DictationFlow::awaitRecording(QPointer<DictationFlow> self, std::shared_ptr<Dictation> dictation)
{
    Clock &clock = self->m_context.clock();
    std::optional<qint64> read = self->m_context.audioCapture().framesRead(dictation->recordingId);
    std::optional<double> work = self->m_context.audioCapture().captureWork();
    double movedAt = self->m_runningTime.seconds();
    while (!dictation->recording) {
        co_await dictation->recorded.wait(clock, kWorkLook);
        if (!self || dictation->recording || dictation->cancelled)
            co_return;
        // A capture thread kept from the processor reads slowly, but it reads, or waits for its
        // turn: the dictation is at work while its recording grows or its capture works.
        const std::optional<qint64> nowRead = self->m_context.audioCapture().framesRead(dictation->recordingId);
        const std::optional<double> nowWork = self->m_context.audioCapture().captureWork();
        if (nowRead != read || (nowWork && work && *nowWork > *work)) {
            self->moved(*dictation);
            movedAt = self->m_runningTime.seconds();
        } else if (self->m_runningTime.seconds() - movedAt >= kCaptureStallSeconds) {
            qCCritical(Logger::app, "%s", captureStalledLog);
            // A sound server that no longer answers is why the rest is not in it, and the user
            // hears so, as when the server itself ends the stream.
            self->endRecording(dictation, !self->m_context.permissions().soundServerAnswers());
        }
        read = nowRead;
        work = nowWork;
    }
}

QCoro::Task<> DictationFlow::processAfterTail(
    QPointer<DictationFlow> self, std::shared_ptr<Dictation> dictation, std::chrono::milliseconds tail)
{
    const Dictation::Settles settles { dictation->settled };
    co_await self->m_context.clock().sleep(tail, dictation->tail->token());
    // Cancelled or discarded meanwhile: nothing of it goes on.
    if (!self || dictation->cancelled || dictation->processing->isCancelled())
        co_return;
    // The recording ends at its own end, not when this thread got here: the capture may have read
    // past it already, or still have to read up to it. Nothing here waits for the capture thread;
    // the rest goes on once the recording is here.
    self->endRecordingAt(dictation, *dictation->recordingEndsAt);
    if (!dictation->recording) {
        QCoro::Task<> recorded = awaitRecording(self, dictation);
        co_await std::move(recorded);
        if (!self || dictation->cancelled || dictation->processing->isCancelled() || !dictation->recording)
            co_return;
    }
    {
        const AudioCaptureManager::CapturedAudio recording = *dictation->recording;
        dictation->duration = recording.duration;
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

// --- From the recording to the text delivered: transcribed at once, taken on once in front ---

QCoro::Task<> DictationFlow::processRecording(
    std::shared_ptr<Dictation> dictation, CapturedRecording recording, double duration, CancelToken token)
{
    const QPointer<DictationFlow> self(this);
    dictation->translationFailure.reset();
    const Dictation::Settles settles { dictation->settled };

    // Made before they are awaited: GCC 12 destroys the temporaries of a co_await expression
    // twice, and the recording holds its live recognition.
    QCoro::Task<Recognised> recognising = recognise(dictation, std::move(recording), token);
    const Recognised heard = co_await std::move(recognising);
    if (stopped(self, token, *dictation))
        co_return;
    progressed(*dictation);
    Logger::timing(Logger::app(), transcriptionCompleteTiming);
    if (!heard.failure) {
        if (std::optional<CompositionResponse> plain = plainText(heard.text))
            dictation->bestText = std::move(plain);
    }
    // A dictation recorded while the one before it was written goes on once it is in front, so
    // that texts arrive in the order they were spoken.
    if (!dictation->shown.isSet()) {
        co_await dictation->shown.wait();
        if (stopped(self, token, *dictation))
            co_return;
        progressed(*dictation);
    }
    if (heard.failure) {
        // Told as lost already: nothing was recorded to fail at.
        if (dictation->lostWhole) {
            m_context.display().setCurrentAudioLevel(0);
            show(DictationState::idle());
            co_return;
        }
        failProcessing(heard.failure);
        co_return;
    }

    QCoro::Task<std::optional<CompositionResponse>> composing = compose(dictation, heard.text, token);
    const std::optional<CompositionResponse> composed = co_await std::move(composing);
    if (!composed)
        co_return;
    QCoro::Task<CompositionResponse> translating = translate(dictation, *composed, heard.language);
    const CompositionResponse response = co_await std::move(translating);
    if (stopped(self, token, *dictation))
        co_return;
    QCoro::Task<> delivering = deliver(dictation, response, duration, token);
    co_await std::move(delivering);
}

void DictationFlow::waitingForBackend(Dictation &dictation) const
{
    progressed(dictation);
    dictation.backendUntil = m_context.clock().monotonicSeconds() + kBackendStepLimit;
}

QCoro::Task<DictationFlow::Recognised> DictationFlow::recognise(
    std::shared_ptr<Dictation> dictation, CapturedRecording recording, CancelToken token)
{
    const QStringList terms = dictation->terms;
    // The providers are held for the whole call: start-up may install others meanwhile.
    const std::shared_ptr<TranscriptionProvider> transcriber = m_context.transcriptionService();
    auto *router = dynamic_cast<TranscriptionRouter *>(transcriber.get());
    // A recording made for another account (or for nobody) is never sent to the backend under the
    // account signed in now: it would use that account's allowance.
    const std::optional<QString> signedIn = m_context.signedInAccount();
    AccountStore *accounts = m_context.accountStore();
    const bool accountChanged = dictation->account != signedIn
        && !(dictation->account && signedIn && accounts && accounts->isSameAccount(dictation->account, signedIn));
    if (router && router->cloudIsEnabled()) {
        if (accountChanged)
            qCInfo(Logger::app, "%s", notSentForAnotherAccountLog);
        else
            waitingForBackend(*dictation);
    }
    Recognised heard;
    try {
        QCoro::Task<TranscriptionResult> transcription = router && accountChanged
            ? router->transcribeOnDevice(std::move(recording), terms, token)
            : transcriber->transcribeRecording(std::move(recording), terms, token);
        TranscriptionResult result = co_await std::move(transcription);
        heard.text = std::move(result.text);
        heard.language = result.language;
    } catch (...) {
        heard.failure = std::current_exception();
    }
    co_return heard;
}

QCoro::Task<std::optional<CompositionResponse>> DictationFlow::compose(
    std::shared_ptr<Dictation> dictation, QString recognised, CancelToken token)
{
    const QPointer<DictationFlow> self(this);
    const QString transcript = TranscriptCleaner::removingSoundCaptions(recognised);
    if (!transcript.isEmpty())
        m_context.display().setPartialTranscript(transcript);
    if (transcript.trimmed().isEmpty()) {
        m_context.showError(kNoSpeechMessage, false);
        co_return std::nullopt;
    }
    const QString mapped = PronunciationMapper::apply(m_context.pronunciationPairs(), transcript);
    const QString cleaned = TranscriptCleaner::cleaned(mapped);
    if (cleaned.isEmpty()) {
        m_context.showError(kNoSpeechMessage, false);
        co_return std::nullopt;
    }

    CompositionResponse composed;
    std::exception_ptr failure;
    const std::shared_ptr<CompositionProvider> composer = m_context.compositionService();
    waitingForBackend(*dictation);
    try {
        composed = co_await composer->compose(compositionRequest(cleaned, dictation->terms, *dictation), token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (stopped(self, token, *dictation))
        co_return std::nullopt;
    progressed(*dictation);
    if (failure) {
        failProcessing(failure);
        co_return std::nullopt;
    }
    CompositionResponse response = guardedResponse(composed, transcript, cleaned);
    dictation->bestText = response;
    co_return response;
}

QCoro::Task<CompositionResponse> DictationFlow::translate(
    std::shared_ptr<Dictation> dictation, CompositionResponse response, QLocale::Language recognisedIn)
{
    const std::shared_ptr<TranslationService> translator = m_context.translator();
    if (m_context.translationTarget() == TranslationTarget::off || !translator)
        co_return response;
    const QPointer<DictationFlow> self(this);
    // The language the words were heard in, whatever the session's locale (C names none); the
    // locale's only when the recogniser cannot tell.
    const QLocale from = recognisedIn == QLocale::AnyLanguage ? QLocale() : QLocale(recognisedIn);
    waitingForBackend(*dictation);
    const TranslationService::Outcome outcome
        = co_await translator->translate(textForOutputMode(response), m_context.translationTarget(), from);
    if (!self)
        co_return response;
    progressed(*dictation);
    if (const auto *failed = std::get_if<TranslationService::Failed>(&outcome)) {
        // Also with the overlay's result: the main window that shows the notice may be hidden.
        dictation->translationFailure = failed->message;
        m_context.showNotice(failed->message, NoticeKind::failure);
    } else {
        const auto &translated = std::get<TranslationService::Translated>(outcome);
        // The raw text stays what was said.
        dictation->translated = true;
        response.cleanTranscript = translated.text;
        response.structuredTranscript = translated.text;
        dictation->bestText = response;
        if (translated.tip && !m_hasShownTranslationTip) {
            m_hasShownTranslationTip = true;
            m_context.showNotice(*translated.tip, NoticeKind::success);
        }
    }
    co_return response;
}

QCoro::Task<> DictationFlow::deliver(
    std::shared_ptr<Dictation> dictation, CompositionResponse response, double duration, CancelToken token)
{
    const QPointer<DictationFlow> self(this);
    // The desktop session is ending: the words are kept in the history, not written into an
    // application that is closing with it.
    if (m_quitSavesOnly) {
        if (dictation->saved)
            completeSession(response, *dictation);
        else
            keepInHistory(response, duration, *dictation);
        // Done with: a dictation recorded after it goes on.
        if (m_dictation == dictation)
            show(DictationState::idle());
        co_return;
    }

    // From here on the dictation is delivered, counted and saved whatever happens meanwhile.
    progressed(*dictation);
    DictationDisplay &display = m_context.display();
    const QString finalText = m_context.applyPostInsertionOptions(textForOutputMode(response));
    display.setOutput(response, finalText);
    const bool toSelf = TextInsertionManager::isSelfWithoutTextField(dictation->target);
    if (toSelf || m_context.defaults().boolValue(AppStateKeys::copyOnlyOutput).value_or(false)) {
        deliverAsCopy(*dictation, finalText, response, duration, toSelf, true);
        co_await holdThenIdle(self, token, dictation, false);
        co_return;
    }

    QCoro::Task<TextInsertionManager::InsertionResult> inserting = insert(dictation, finalText);
    const TextInsertionManager::InsertionResult result = co_await std::move(inserting);
    if (!self)
        co_return;
    // While the text was being written a newer dictation may have begun (this one was cancelled
    // as stalled and the shortcut pressed again): its state is left alone, so that its recording
    // goes on and is processed as usual.
    const auto inFront = [&] { return m_dictation == dictation; };
    if (!result.success && !dictation->target.app) {
        // No window was active (no window manager runs), so there was nothing to paste into:
        // the text waits on the clipboard for the user to paste it.
        deliverAsCopy(*dictation, finalText, response, duration, true, inFront());
        if (inFront())
            co_await holdThenIdle(self, token, dictation, false);
        co_return;
    }
    if (!result.success) {
        saveSession(response, duration, *dictation);
        if (inFront())
            m_context.showError(result.leftOnClipboard ? kTargetNotInFront : insertionFailedMessage, true);
        qCCritical(
            Logger::app, "%s: %s", insertionFailedLog, qUtf8Printable(result.errorMessage.value_or(u"unknown"_qs)));
        co_return;
    }
    if (m_context.autoSendEnterEnabled()) {
        m_inserting = dictation;
        co_await m_context.textInsertion().pressReturnIfSafe(dictation->target);
        if (!self)
            co_return;
        m_inserting.reset();
        progressed(*dictation);
    }
    saveSession(response, duration, *dictation, finalText);
    display.setLastInsertion(insertionSummary(finalText, false, *dictation));
    if (inFront())
        show(DictationState::inserted());
    qCInfo(Logger::app, "%s %s", insertedLog, qUtf8Printable(methodName(result.method)));
    if (inFront() && display.state().is(DictationState::Kind::inserted))
        co_await holdThenIdle(self, token, dictation, true);
}

QCoro::Task<TextInsertionManager::InsertionResult> DictationFlow::insert(
    std::shared_ptr<Dictation> dictation, QString text)
{
    const QPointer<DictationFlow> self(this);
    m_inserting = dictation;
    const TextInsertionManager::InsertionResult result
        = co_await m_context.textInsertion().insertText(text, dictation->target);
    if (self) {
        m_inserting.reset();
        progressed(*dictation);
    }
    co_return result;
}

CompositionRequest DictationFlow::compositionRequest(
    const QString &cleaned, const QStringList &terms, const Dictation &dictation) const
{
    CompositionRequest request;
    request.rawTranscript = cleaned;
    request.outputMode = m_context.selectedOutputMode();
    request.customDictionary = terms;
    request.appContext = dictation.appContext;
    if (const std::shared_ptr<Persona> voice = m_context.effectivePersona()) {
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

CompositionResponse DictationFlow::guardedResponse(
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
        qCCritical(Logger::app, "%s", rewriteTooLongLog);
        response.cleanTranscript = cleaned;
    } else {
        response.cleanTranscript = composed.cleanTranscript;
        response.structuredTranscript = composed.structuredTranscript;
    }
    return response;
}

QString DictationFlow::textForOutputMode(const CompositionResponse &response) const
{
    switch (m_context.selectedOutputMode()) {
    case OutputMode::raw:
        return response.rawTranscript;
    case OutputMode::clean:
        return response.cleanTranscript;
    case OutputMode::structured:
        return response.structuredTranscript.value_or(response.cleanTranscript);
    }
    return response.cleanTranscript;
}

std::optional<CompositionResponse> DictationFlow::plainText(const QString &recognised) const
{
    const QString transcript = TranscriptCleaner::removingSoundCaptions(recognised);
    if (transcript.trimmed().isEmpty())
        return std::nullopt;
    const QString cleaned
        = TranscriptCleaner::cleaned(PronunciationMapper::apply(m_context.pronunciationPairs(), transcript));
    if (cleaned.isEmpty())
        return std::nullopt;
    CompositionResponse response;
    response.rawTranscript = transcript;
    response.cleanTranscript = cleaned;
    return response;
}

void DictationFlow::failProcessing(const std::exception_ptr &error)
{
    m_context.display().setCurrentAudioLevel(0);
    const QString message = friendlyMessage(error);
    m_context.showError(message, message != kNoSpeechMessage);
    qCCritical(Logger::app, "%s: %s", processingFailedLog, qUtf8Printable(errorText(error)));
}

void DictationFlow::deliverAsCopy(Dictation &dictation, const QString &text, const CompositionResponse &response,
    double duration, bool notice, bool inFront)
{
    // While Tavro ends, a copy left for a manual paste would go with it, and the user's own
    // clipboard with it (no clipboard manager may keep it): the words are kept in the history
    // alone.
    if (m_quitting) {
        keepInHistory(response, duration, dictation);
        if (inFront)
            show(DictationState::idle());
        return;
    }
    // The text waits on the clipboard for the user to paste; the dictation is counted and saved,
    // and the state and the notice change only while it is in front.
    m_context.textInsertion().copyToClipboard(text);
    saveSession(response, duration, dictation, text);
    if (notice && inFront)
        m_context.showNotice(PlatformTexts::Dictation::copiedToClipboard.toString(), NoticeKind::success);
    m_context.display().setLastInsertion(insertionSummary(text, true, dictation));
    if (inFront)
        show(DictationState::inserted());
}

std::optional<DictationFlow::Counted> DictationFlow::countWords(
    const Dictation &dictation, const QString &text, double duration)
{
    // Words and skills, on the account record.
    AccountStore *accounts = m_context.accountStore();
    if (!accounts)
        return Counted {};
    // Another account signed in since the press, or the account of the press signed out and
    // another's counters are on this computer now: they count for no other account, and unlock
    // nothing.
    if (!accounts->countsWordsOf(dictation.account, m_context.signedInAccount())) {
        qCInfo(Logger::app, "%s", notCountedLog);
        // Still the words of the account of the press: they wait for its next sign-in, saved with
        // the session.
        if (dictation.account)
            accounts->keepWordsFor(*dictation.account, WordCounter::wordCount(text));
        return std::nullopt;
    }
    Counted counted;
    counted.unlock = WordCounter::record(text, *accounts, m_context.clock(), m_context.calendar());
    // The skills of a dictation count only when its words unlocked nothing.
    if (!counted.unlock) {
        if (const std::optional<Special> skill = accounts->recordSkills(m_context.usageFacts(duration, dictation)))
            counted.unlock = Unlock { skill->character, skill->done };
    }
    return counted;
}

void DictationFlow::announceCounted(
    const std::optional<Counted> &counted, const Dictation &dictation, const QString &text, double duration)
{
    if (!m_context.accountStore())
        return;
    if (counted)
        WordCounter::logRecorded(text, *m_context.accountStore());
    // What it unlocked is in the collection; a run that ends celebrates nothing.
    if (counted && !m_quitting)
        m_context.setCelebration(counted->unlock);
    if (m_context.analytics().isSharing())
        m_context.recordAnonymousCounts(text, m_context.usageFacts(duration, dictation));
}

InsertionSummary DictationFlow::insertionSummary(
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

bool DictationFlow::saveSession(
    const CompositionResponse &response, double duration, Dictation &dictation, const std::optional<QString> &delivered)
{
    if (dictation.saved)
        return dictation.stored;
    dictation.saved = true;
    ModelContext *context = m_context.modelContext();
    if (!context) {
        qCCritical(Logger::persistence, "%s", noHistoryLog);
        // Nothing can store it, nor keep it for later: its words count now.
        if (delivered) {
            AccountStore::HeldSaves held(m_context.accountStore());
            held.saved();
            announceCounted(countWords(dictation, *delivered, duration), dictation, *delivered, duration);
        }
        return false;
    }
    const std::shared_ptr<Persona> voice = m_context.effectivePersona();
    const auto session = std::make_shared<DictationSession>(dictation.id,
        dictation.spokenAt.value_or(m_context.clock().now()), response.rawTranscript, response.cleanTranscript,
        response.structuredTranscript, m_context.selectedOutputMode(),
        dictation.appContext ? dictation.appContext->bundleIdentifier : std::nullopt,
        dictation.appContext ? dictation.appContext->appName : std::nullopt, duration,
        voice ? std::optional<QUuid>(voice->id()) : std::nullopt,
        voice ? std::optional<QString>(voice->name()) : std::nullopt);
    context->insert(session);
    dictation.session = session;
    // Its words count in the save that stores its session: both reach the file, or neither does.
    // A refused save leaves both in the context for the next save that succeeds; a recording kept
    // of it meanwhile is written into the history only while the history lacks it, and counted
    // then.
    AccountStore::HeldSaves held(m_context.accountStore());
    const std::optional<Counted> counted = delivered ? countWords(dictation, *delivered, duration) : std::nullopt;
    try {
        context->save();
    } catch (const StoreError &error) {
        dictation.saveFailed = true;
        qCCritical(Logger::persistence, "Failed to save session: %s", qUtf8Printable(error.description()));
        m_context.reportSaveFailure(error);
        return false;
    }
    held.saved();
    if (delivered)
        announceCounted(counted, dictation, *delivered, duration);
    m_context.purgeExpiredSessions();
    if (context->isStoredInMemoryOnly()) {
        qCInfo(Logger::persistence, "%s", sessionInMemoryLog);
        return false;
    }
    storedNow(dictation);
    return true;
}

void DictationFlow::storedNow(Dictation &dictation)
{
    dictation.stored = true;
    // Kept at a quit that did not go through after all, or at the last run: its words are stored
    // now.
    if (const std::optional<QString> kept = std::exchange(dictation.keptRecording, std::nullopt))
        QFile::remove(*kept);
    qCInfo(Logger::persistence, "%s", sessionSavedLog);
}

void DictationFlow::completeSession(const CompositionResponse &response, Dictation &dictation)
{
    ModelContext *context = m_context.modelContext();
    if (!dictation.session || !context)
        return;
    dictation.session->setRawTranscript(response.rawTranscript);
    dictation.session->setCleanTranscript(response.cleanTranscript);
    dictation.session->setStructuredTranscript(response.structuredTranscript);
    try {
        context->save();
    } catch (const StoreError &error) {
        // What the file holds of it stays; the rest goes with the next save.
        qCCritical(Logger::persistence, "Failed to save session: %s", qUtf8Printable(error.description()));
        m_context.reportSaveFailure(error);
        return;
    }
    if (!dictation.stored && !context->isStoredInMemoryOnly())
        storedNow(dictation);
}

bool DictationFlow::keepInHistory(const CompositionResponse &response, double duration, Dictation &dictation)
{
    // Counted as a delivered dictation is: the words were said.
    return saveSession(response, duration, dictation, m_context.applyPostInsertionOptions(textForOutputMode(response)));
}

QCoro::Task<> DictationFlow::holdThenIdle(
    QPointer<DictationFlow> self, CancelToken token, std::shared_ptr<Dictation> dictation, bool resetLevel)
{
    // Written and saved: a quit need not wait for the hold.
    dictation->settled.set();
    DictationFlowContext &app = m_context;
    // A cancel cuts the hold short; the rest happens all the same. A result that says the words
    // went out untranslated stays long enough to be read in either look.
    const std::optional<InsertionSummary> last = app.display().lastInsertion();
    const bool hasMessage = last && last->untranslated;
    co_await app.clock().sleep(app.hudStyle() == HUDStyle::card || hasMessage ? kCardHold : kMiniHold, token);
    if (!self)
        co_return;
    if (app.display().state().is(DictationState::Kind::inserted) && m_dictation == dictation) {
        if (resetLevel)
            app.display().setCurrentAudioLevel(0);
        show(DictationState::idle());
    }
    app.setCelebration(std::nullopt);
}

// --- The next dictation, pressed while the one in front is written ---

bool DictationFlow::recordNextDictation(const HotkeyManager::Press &press)
{
    // The next one records from the press (the one before it, still in its tail, ends its
    // recording there) and comes to the front once those before it are done.
    // The dictation before it may still be in its tail: its recording ends at this press.
    const std::shared_ptr<Dictation> ending = m_capturing;
    std::exception_ptr failure;
    const std::shared_ptr<Dictation> dictation = startRecording(press, ending, failure);
    if (!dictation) {
        // Nothing records: the user hears and reads so at once; the dictation being written goes on.
        m_context.soundFeedback().play(SoundFeedbackService::Cue::error);
        m_context.showNotice(friendlyMessage(failure), NoticeKind::failure);
        return false;
    }
    m_queue.append(dictation);
    qCInfo(Logger::app, "%s", recordingNextLog);
    // Recording has begun: the user hears so now, not once the previous dictation is written.
    playStartCue(dictation, press.tapWindowEndsAt);
    return true;
}

void DictationFlow::showNextDictation()
{
    using Kind = DictationState::Kind;
    const DictationState state = m_context.display().state();
    if (m_queue.isEmpty() || state.is(Kind::listening) || state.is(Kind::processing))
        return;
    const std::shared_ptr<Dictation> dictation = m_queue.takeFirst();
    if (state.is(Kind::error))
        leaveError();
    bringToFront(dictation);
}

void DictationFlow::dropNextDictation(double cancelledAt)
{
    if (m_queue.isEmpty())
        return;
    const std::shared_ptr<Dictation> dictation = m_queue.takeLast();
    AudioCaptureManager &capture = m_context.audioCapture();
    dictation->cancelled = true;
    dictation->cancelLive();
    dictation->shown.set();
    if (m_capturing == dictation) {
        dropRecording(dictation, cancelledAt);
        m_capturing.reset();
    }
    if (!capture.isCapturing())
        capture.prepareEngine();
    qCDebug(Logger::app, "%s", discardedLog);
}

// --- The state in front ---

void DictationFlow::show(const DictationState &state)
{
    const DictationState old = m_context.display().state();
    if (!m_context.display().setState(state))
        return;
    if (old.is(DictationState::Kind::listening) && !state.is(DictationState::Kind::listening))
        m_context.hotkeyManager().recordingEnded();
    // The dictation in front is done with: the one recorded behind it comes to the front, once
    // whatever ended this one has run its course.
    if (old.is(DictationState::Kind::processing) && !state.is(DictationState::Kind::processing) && !m_queue.isEmpty())
        QMetaObject::invokeMethod(this, &DictationFlow::showNextDictation, Qt::QueuedConnection);
    if (!hasDictationUnderWay()) {
        m_runningTime.stop();
        if (!m_keptThisRun.isEmpty())
            QMetaObject::invokeMethod(this, &DictationFlow::takeUpKeptThisRun, Qt::QueuedConnection);
    }
    m_context.stateShown(state);
}

void DictationFlow::leaveError()
{
    m_context.cancelErrorReset();
    show(DictationState::idle());
    m_context.setCurrentError(std::nullopt);
}

// --- Ends other than a delivery ---

void DictationFlow::tapped(double cancelledAt)
{
    if (!m_queue.isEmpty() && !m_queue.last()->releasedAt)
        dropNextDictation(cancelledAt);
    else if (m_context.display().state().is(DictationState::Kind::listening))
        discardRecording(cancelledAt);
}

void DictationFlow::dropRecording(const std::shared_ptr<Dictation> &dictation, double endAt)
{
    // Given an end, the capture hands a recording over only to a `finished` there is.
    m_context.audioCapture().endCaptureAt(dictation->recordingId, endAt, [](AudioCaptureManager::CapturedAudio) {});
}

void DictationFlow::discardRecording(double cancelledAt)
{
    AudioCaptureManager &capture = m_context.audioCapture();
    if (m_capturing)
        dropRecording(m_capturing, cancelledAt);
    m_capturing.reset();
    if (m_dictation) {
        m_dictation->cancelled = true;
        m_dictation->cancelLive();
    }
    show(DictationState::idle());
    m_context.display().setCurrentAudioLevel(0);
    m_context.display().setPartialTranscript(QString());
    if (!capture.isCapturing())
        capture.prepareEngine();
    qCDebug(Logger::app, "%s", discardedLog);
}

void DictationFlow::cancel()
{
    // The dictations recorded behind the one in front are not the user's to lose by this: they
    // come forward in their turn.
    if (m_capturing && m_capturing == m_dictation) {
        m_context.audioCapture().endCaptureNow(m_capturing->recordingId);
        m_capturing.reset();
    }
    if (m_context.display().state().is(DictationState::Kind::listening))
        m_context.soundFeedback().play(SoundFeedbackService::Cue::stop);
    const std::shared_ptr<Dictation> dictation = m_dictation;
    if (dictation) {
        dictation->cancelled = true;
        dictation->cancelLive();
        if (dictation->processing)
            dictation->processing->cancel();
    }
    m_context.cancelErrorReset();
    show(DictationState::idle());
    m_context.display().setCurrentAudioLevel(0);
    m_context.display().setPartialTranscript(QString());
    m_context.setCurrentError(std::nullopt);
    // Last: the tail's wait, woken, finds the dictation cancelled.
    if (dictation && dictation->tail)
        dictation->tail->cancel();
}

void DictationFlow::endForInterruption(const QString &message)
{
    if (!m_context.display().state().is(DictationState::Kind::listening) || !m_dictation)
        return;
    // Not a sample came, and the sound server is gone or does not answer: the press met a server
    // that recorded nothing, and is refused as a press made once that was known would be. Nothing
    // was kept to speak of.
    PermissionsManager &permissions = m_context.permissions();
    if (m_context.audioCapture().framesRead(m_dictation->recordingId).value_or(0) == 0
        && !permissions.soundServerAnswers()) {
        permissions.checkMicrophonePermission();
        const QString refusal = permissions.microphoneMissingMessage();
        qCCritical(Logger::app, "%s: %s", interruptedLog, qUtf8Printable(refusal));
        cancel();
        m_context.showError(refusal, true);
        return;
    }
    tellInterrupted(*m_dictation, message);
    stop();
}

void DictationFlow::tellLoss(const Dictation &dictation, const QString &message)
{
    // The press, on the wall clock: the dictation began then, however late this thread read it.
    const QDateTime pressed = dictation.startedAt.addMSecs(-qint64(std::llround(dictation.pressReadLate * 1000)));
    m_context.showNotice(message + u' ' + dictationTimeMessage.arg(QLocale().toString(pressed.time(), u"HH:mm:ss"_qs)),
        NoticeKind::loss);
}

void DictationFlow::tellInterrupted(Dictation &dictation, const QString &message)
{
    dictation.interruptionTold = true;
    qCCritical(Logger::app, "%s: %s", interruptedLog, qUtf8Printable(message));
    m_context.showNotice(message, NoticeKind::failure);
}

QString DictationFlow::interruptionMessage(bool soundServerStopped) const
{
    // A recording the sound server ended as it went, or as it stopped answering, is said as that:
    // the microphone is still there. The input's word counts, as a server that answers again by
    // the time this is heard did end the recording.
    return !soundServerStopped && m_context.permissions().soundServerAnswers()
        ? kMicrophoneChanged
        : PlatformTexts::Dictation::soundServerStopped.toString();
}

bool DictationFlow::cancelIfStalled()
{
    if (!m_context.display().state().is(DictationState::Kind::processing) || !m_dictation
        || !m_dictation->processingStartedAt)
        return false;
    if (m_dictation->processingStartedAt->msecsTo(m_context.clock().now()) < kStallMilliseconds)
        return false;
    // Slow is not stuck: a dictation whose work still moves is written, and the press records
    // the next one.
    if (!isStuck(*m_dictation))
        return false;
    qCCritical(Logger::app, "%s", stalledLog);
    const std::optional<double> work = m_dictation->live() ? m_dictation->live()->workSeconds() : std::nullopt;
    qCInfo(Logger::app, "Nothing of it moved for %.1f s; its recogniser used %.3f s of processor time in all",
        m_runningTime.seconds() - m_dictation->lastProgress, work.value_or(-1));
    giveUp(m_dictation);
    return true;
}

void DictationFlow::giveUp(const std::shared_ptr<Dictation> &dictation)
{
    // Giving up ends the waiting, never the words: what it has is kept as at a quit, its best
    // text saved, else its recording kept and written into the history by the same path as a
    // kept recording at a launch. Nothing of it runs on: its recognition stops.
    const bool textKept = keepText(dictation, false);
    std::optional<RecordingToKeep> recording;
    if (!textKept && !dictation->keptRecording)
        recording = recordingToKeep(*dictation);
    setAside(dictation);
    m_context.display().setCurrentAudioLevel(0);
    m_context.display().setPartialTranscript(QString());
    m_context.setCurrentError(std::nullopt);
    // The user hears at once that it was given up, and reads where its words are once they are
    // kept. A notice rather than the error state: the next dictation comes to the front at once.
    m_context.soundFeedback().play(SoundFeedbackService::Cue::error);
    if (recording) {
        // Tens of megabytes and a sync, on a machine that is busy by definition: written on the
        // thread pool while the press that gave it up records the next dictation.
        const QFuture<std::optional<QString>> written
            = QtConcurrent::run([recording = std::move(*recording)] { return writeRecording(recording); });
        m_recordingsBeingKept.append({ dictation, written });
        keepGivenUp(this, dictation, written);
    } else {
        const bool kept = textKept || keepWithoutText(dictation, false);
        const bool saved = dictation->saved && !dictation->saveFailed;
        if (!kept)
            m_context.showNotice(stuckLostMessage, NoticeKind::loss);
        else
            m_context.showNotice(saved ? stuckMessage : stuckKeptMessage, NoticeKind::failure);
    }
    showNextDictation();
}

QCoro::Task<> DictationFlow::keepGivenUp(
    QPointer<DictationFlow> self, std::shared_ptr<Dictation> dictation, QFuture<std::optional<QString>> written)
{
    const std::optional<QString> path = co_await written;
    // Gone, or a quit took the words up meanwhile (and waited for this file).
    if (!self || self->m_quitting)
        co_return;
    self->m_recordingsBeingKept.removeIf(
        [&dictation](const RecordingBeingKept &kept) { return kept.dictation == dictation; });
    if (path && !dictation->keptRecording) {
        dictation->keptRecording = path;
        qCWarning(Logger::app, "%s", keptWhenStuckLog);
    }
    const bool kept = self->keepWithoutText(dictation, false);
    const bool saved = dictation->saved && !dictation->saveFailed;
    // Taken up once nothing is under way (the next dictation, begun by the press that gave this
    // one up, comes first).
    if (dictation->keptRecording && !dictation->saved)
        self->m_keptThisRun.append(*dictation->keptRecording);
    if (!kept)
        self->m_context.showNotice(stuckLostMessage, NoticeKind::loss);
    else
        self->m_context.showNotice(saved ? stuckMessage : stuckKeptMessage, NoticeKind::failure);
    self->takeUpKeptThisRun();
}

void DictationFlow::takeUpKeptThisRun()
{
    // Recognised again once nothing else is being written, so that it neither slows the
    // dictations under way nor comes before them.
    if (m_keptThisRun.isEmpty() || hasDictationUnderWay() || m_quitting)
        return;
    writeKeptRecordings(this, std::exchange(m_keptThisRun, {}), stuckWrittenMessage);
}

void DictationFlow::progressed(Dictation &dictation) const
{
    // Its release, each step begun or finished: a wait for the backend is over.
    moved(dictation);
    dictation.backendUntil.reset();
}

void DictationFlow::moved(Dictation &dictation) const
{
    dictation.lastProgress = m_runningTime.seconds();
    dictation.workAtLastMove = dictation.live() ? dictation.live()->workSeconds() : std::nullopt;
}

bool DictationFlow::isStuck(Dictation &dictation) const
{
    const double now = m_context.clock().monotonicSeconds();
    // A request to the backend ends by its own time limit: until then it is work under way.
    if (dictation.backendUntil && now < *dictation.backendUntil)
        return false;
    // The recogniser is judged by its own work, never by how often the main thread ran: one that
    // has had the processor since the dictation last moved is at work, however seldom a machine
    // busy with other work lets it run.
    if (sawWork(dictation))
        return false;
    // Time in which the program could not run (stopped, held still) is no time without progress.
    return (m_runningTime.seconds() - dictation.lastProgress) * 1000 >= kStallMilliseconds;
}

// --- A quit ---

bool DictationFlow::hasDictationUnderWay() const
{
    using Kind = DictationState::Kind;
    const DictationState state = m_context.display().state();
    return state.is(Kind::listening) || state.is(Kind::processing) || !m_queue.isEmpty();
}

void DictationFlow::setEnding(bool ending)
{
    m_quitting = ending;
    if (!ending)
        m_quitSavesOnly = false;
}

void DictationFlow::finishBeforeQuit(bool saveOnly, std::function<void()> done)
{
    using Kind = DictationState::Kind;
    m_quitting = true;
    m_quitSavesOnly = m_quitSavesOnly || saveOnly;
    qCInfo(Logger::app, "%s", finishingBeforeQuitLog);
    // A shortcut still held is let go at the quit.
    const double now = m_context.clock().monotonicSeconds();
    if (!m_queue.isEmpty() && !m_queue.last()->releasedAt) {
        m_queue.last()->releasedAt = now;
        release(m_queue.last(), kRecordingTail);
    }
    if (m_dictation && m_context.display().state().is(Kind::listening)) {
        m_dictation->releasedAt = now;
        release(m_dictation, kRecordingTail);
    }
    if (m_quitSavesOnly)
        keepWordsAtOnce();
    waitBeforeQuit(this, underWay(), std::move(done));
}

void DictationFlow::keepWordsAtOnce()
{
    m_quitting = true;
    m_quitSavesOnly = true;
    // The session ends: the X server and the sound server go with it, and this process may be
    // ended with its display before a quit's wait is over. The words are kept first, also those
    // of a dictation still recording; the wait can only write them better.
    QList<std::shared_ptr<Dictation>> dictations = underWay();
    if (m_dictation && m_context.display().state().is(DictationState::Kind::listening))
        dictations.prepend(m_dictation);
    for (const std::shared_ptr<Dictation> &dictation : std::as_const(dictations))
        keepWords(dictation);
    // The recordings of dictations given up that are still being written are waited for.
    for (const RecordingBeingKept &kept : std::as_const(m_recordingsBeingKept))
        keepWords(kept.dictation);
}

QList<std::shared_ptr<Dictation>> DictationFlow::underWay() const
{
    QList<std::shared_ptr<Dictation>> dictations;
    if (m_dictation && m_context.display().state().is(DictationState::Kind::processing))
        dictations.append(m_dictation);
    dictations.append(m_queue);
    return dictations;
}

QCoro::Task<> DictationFlow::waitBeforeQuit(
    QPointer<DictationFlow> self, QList<std::shared_ptr<Dictation>> dictations, std::function<void()> done)
{
    Clock &clock = self->m_context.clock();
    const auto deadline = clock.monotonic() + kQuitWait;
    for (const std::shared_ptr<Dictation> &dictation : std::as_const(dictations)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.monotonic());
        co_await dictation->settled.wait(clock, left);
    }
    // What could not be written in time is kept all the same: the bound never costs words. Kept,
    // it is done with: it is written nowhere after the quit has begun.
    bool lost = false;
    for (const std::shared_ptr<Dictation> &dictation : std::as_const(dictations)) {
        if (dictation->settled.isSet() || dictation->cancelled || !self)
            continue;
        lost = !self->keepWords(dictation) || lost;
        self->setAside(dictation);
    }
    // The recordings of dictations given up that are still being written are waited for; one that
    // could not be written is noted as lost, as any.
    const QList<RecordingBeingKept> beingKept = self ? self->m_recordingsBeingKept : QList<RecordingBeingKept>();
    for (const RecordingBeingKept &kept : beingKept) {
        co_await QFuture<std::optional<QString>>(kept.written);
        if (!self)
            break;
        lost = !self->keepWords(kept.dictation) || lost;
    }
    if (lost)
        qCCritical(Logger::app, "%s", lostAtQuitLog);
    done();
}
