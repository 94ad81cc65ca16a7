/*
 * Picks the cloud or the device for a recording and falls back to the device when the cloud call
 * fails. transcribe and transcribeRecording both end in routeWith, which asks State for the route,
 * awaits the cloud and records the outcome, so that later recordings are routed by it. The failure
 * streak and the allowance handler sit in State behind one lock. The coroutines hold State through
 * a shared pointer, so work in flight does not depend on the router staying alive. Live
 * recognition calls are passed straight on.
 */
#include "Services/Transcription/TranscriptionRouter.h"

#include "Foundation/CancellationError.h"
#include "Foundation/LocalizedError.h"
#include "Foundation/Logger.h"
#include "Foundation/ThreadSafety.h"
#include "Services/Auth/CloudAuthorizing.h"
#include "Services/Transcription/TranscriptionError.h"

struct TranscriptionRouter::State
{
    // The public constructor builds this pointer and `live` from one object, so settings made
    // through `live` reach the same service that transcribes recordings.
    std::shared_ptr<TranscriptionProvider> onDevice;
    std::shared_ptr<LiveTranscriptionCapable> live;
    std::shared_ptr<TranscriptionProvider> cloud;
    CloudAuthorizing *auth;
    UserDefaults *defaults;
    Clock *clock;
    double cloudCooldown;

    // Guards the failure memory and the allowance handler; never held across a wait or a call
    // into a service, since transcriptions may overlap.
    Mutex lock;
    int consecutiveCloudFailures TAVRO_GUARDED_BY(lock) = 0;
    // Monotonic time of the most recent cloud failure.
    std::optional<std::chrono::nanoseconds> lastCloudFailureAt TAVRO_GUARDED_BY(lock);
    std::function<void()> onAllowanceUsedUp TAVRO_GUARDED_BY(lock);

    bool cloudIsEnabled() const
    {
        // A setting with no value counts as off.
        return defaults->boolValue(QStringLiteral("cloudAccuracyEnabled")).value_or(false) && auth->isConfigured()
            && auth->isSignedIn();
    }

    // Not a plain query: once the cool-off is over it also clears the failure streak, so the cloud
    // again has two attempts before it rests.
    bool shouldUseCloud()
    {
        if (!cloudIsEnabled())
            return false;
        MutexLock guard(lock);
        if (consecutiveCloudFailures < maxCloudFailuresBeforeFallback || !lastCloudFailureAt)
            return true;
        // With a cool-off of 300 s and the last failure at 1000 s, a recording at 1299 s goes to
        // the device and one at 1300 s tries the cloud. A monotonic clock keeps changes of the
        // system time from stretching or shortening the rest.
        const std::chrono::duration<double> resting = clock->monotonic() - *lastCloudFailureAt;
        if (resting.count() >= cloudCooldown) {
            consecutiveCloudFailures = 0;
            lastCloudFailureAt.reset();
            qCInfo(Logger::transcription) << TranscriptionRouter::retryLog;
            return true;
        }
        return false;
    }

    int recordCloudFailure()
    {
        MutexLock guard(lock);
        ++consecutiveCloudFailures;
        lastCloudFailureAt = clock->monotonic();
        // Read under the same lock as the increment, so overlapping failures each get their own
        // number for the log.
        return consecutiveCloudFailures;
    }

    // A success ends the streak: failure, success, failure leaves the count at 1, and the cloud is
    // not rested.
    void recordCloudSuccess()
    {
        MutexLock guard(lock);
        consecutiveCloudFailures = 0;
        lastCloudFailureAt.reset();
    }

    std::function<void()> allowanceHandler()
    {
        MutexLock guard(lock);
        // Handed out as a copy, so that the caller can run it with the lock released; the handler
        // may then call setOnAllowanceUsedUp without deadlocking.
        return onAllowanceUsedUp;
    }
};

namespace {

QString describe(const std::exception &error)
{
    if (const auto *localized = dynamic_cast<const LocalizedError *>(&error))
        return localized->errorDescription();
    return QString::fromUtf8(error.what());
}

QCoro::Task<TranscriptionResult> routeWith(std::shared_ptr<TranscriptionRouter::State> state,
    CapturedRecording recording, QStringList customDictionary, CancelToken token)
{
    TranscriptionProvider &onDevice = *state->onDevice;
    // The device reads the whole recording, with what its live recognition heard.
    const auto onTheDevice = [&] {
        // This moves the parameters away, so it may run at most once per routeWith call; each path
        // that uses it returns straight afterwards.
        return onDevice.transcribeRecording(std::move(recording), std::move(customDictionary), std::move(token));
    };
    if (!state->shouldUseCloud())
        co_return co_await onTheDevice();

    bool allowanceUsedUp = false;
    QString failure;
    // C++ does not allow co_await inside a catch block, so the handlers just note what happened
    // and the device is asked after them.
    try {
        // The arguments are deliberately not moved: the device needs the same recording,
        // dictionary and token if this call fails.
        TranscriptionResult result = co_await state->cloud->transcribe(recording.audio, customDictionary, token);
        state->recordCloudSuccess();
        co_return result;
    } catch (const TranscriptionError &error) {
        allowanceUsedUp = error.kind() == TranscriptionError::Kind::quotaExceeded;
        failure = error.errorDescription();
    } catch (const std::exception &error) {
        failure = describe(error);
    }

    // A used-up allowance does not count towards the streak, so it starts no cool-off and the next
    // recording may ask the cloud again.
    if (allowanceUsedUp) {
        qCInfo(Logger::transcription) << TranscriptionRouter::allowanceLog;
        if (const std::function<void()> handler = state->allowanceHandler())
            handler();
        co_return co_await onTheDevice();
    }
    // The dictation was abandoned while the cloud was asked: nobody waits for a transcript.
    if (token.isCancelled())
        throw CancellationError();

    // Counted after the cancellation check, so an abandoned dictation does not push the cloud
    // towards its rest.
    const int failures = state->recordCloudFailure();
    qCCritical(Logger::transcription).noquote()
        << u"%1 (attempt %2): %3"_qs.arg(QLatin1StringView(TranscriptionRouter::cloudFailedLog))
               .arg(failures)
               .arg(failure);
    // Overlapping recordings can take the count past 2. A further failure logs this again and
    // restarts the cool-off, which runs from the latest failure.
    if (failures >= TranscriptionRouter::maxCloudFailuresBeforeFallback) {
        qCCritical(Logger::transcription).noquote()
            << u"%1 %2s after %3 cloud failures"_qs.arg(QLatin1StringView(TranscriptionRouter::coolOffLog))
                   .arg(qint64(state->cloudCooldown))
                   .arg(failures);
    }
    co_return co_await onTheDevice();
}

} // namespace

TranscriptionRouter::TranscriptionRouter(std::shared_ptr<TranscriptionProvider> onDevice,
    std::shared_ptr<LiveTranscriptionCapable> live, std::shared_ptr<TranscriptionProvider> cloudService,
    CloudAuthorizing &auth, double cloudCooldown, UserDefaults &defaults, Clock &clock)
    : m_state(std::make_shared<State>())
{
    m_state->onDevice = std::move(onDevice);
    m_state->live = std::move(live);
    m_state->cloud = std::move(cloudService);
    m_state->auth = &auth;
    m_state->defaults = &defaults;
    m_state->clock = &clock;
    m_state->cloudCooldown = cloudCooldown;
}

TranscriptionRouter::~TranscriptionRouter() = default;

QCoro::Task<TranscriptionResult> TranscriptionRouter::transcribe(
    QByteArray audioData, QStringList customDictionary, CancelToken token)
{
    // Bare audio carries no format, so the one currently set on the device's service is attached.
    return routeWith(m_state, { std::move(audioData), m_state->onDevice->capturedFormat(), nullptr },
        std::move(customDictionary), std::move(token));
}

QCoro::Task<TranscriptionResult> TranscriptionRouter::transcribeRecording(
    CapturedRecording recording, QStringList customDictionary, CancelToken token)
{
    // Both services read the recording in its own format.
    setCapturedFormat(recording.format);
    return routeWith(m_state, std::move(recording), std::move(customDictionary), std::move(token));
}

QCoro::Task<TranscriptionResult> TranscriptionRouter::transcribeOnDevice(
    CapturedRecording recording, QStringList customDictionary, CancelToken token)
{
    // The format has to be read before the recording is moved into the call below.
    setCapturedFormat(recording.format);
    // The state is held for the whole call, as routeWith holds it.
    const std::shared_ptr<State> state = m_state;
    co_return co_await state->onDevice->transcribeRecording(
        std::move(recording), std::move(customDictionary), std::move(token));
}

QCoro::Task<TranscriptionResult> TranscriptionRouter::transcribeSource(
    std::shared_ptr<RecordingSource> source, QStringList customDictionary)
{
    setCapturedFormat(source->format);
    const std::shared_ptr<State> state = m_state;
    QCoro::Task<TranscriptionResult> transcription
        = state->onDevice->transcribeSource(std::move(source), std::move(customDictionary));
    co_return co_await std::move(transcription);
}

std::optional<AudioFormat> TranscriptionRouter::capturedFormat() const
{
    return m_state->onDevice->capturedFormat();
}

void TranscriptionRouter::setCapturedFormat(const std::optional<AudioFormat> &format)
{
    m_state->onDevice->setCapturedFormat(format);
    m_state->cloud->setCapturedFormat(format);
}

void TranscriptionRouter::setInputDevice(const QString &deviceID)
{
    m_state->live->setInputDevice(deviceID);
}

void TranscriptionRouter::prepareVocabulary(const QStringList &customDictionary)
{
    m_state->live->prepareVocabulary(customDictionary);
}

std::shared_ptr<LiveTranscription> TranscriptionRouter::startLiveTranscription(
    const QStringList &customDictionary, PartialHandler onPartial)
{
    return m_state->live->startLiveTranscription(customDictionary, std::move(onPartial));
}

void TranscriptionRouter::setOnAllowanceUsedUp(std::function<void()> handler)
{
    // A transcription may be copying the handler on another thread at this moment, hence the lock
    // that allowanceHandler takes too.
    MutexLock guard(m_state->lock);
    m_state->onAllowanceUsedUp = std::move(handler);
}

bool TranscriptionRouter::cloudIsEnabled() const
{
    return m_state->cloudIsEnabled();
}
