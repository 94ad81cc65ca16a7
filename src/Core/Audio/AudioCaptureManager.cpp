#include "Core/Audio/AudioCaptureManager.h"

#include "Core/Audio/MicrophoneChoice.h"
#include "Foundation/Logger.h"
#include "Foundation/PlatformTexts.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// How much the input hands over at a time: a hundredth of a second, so that live recognition is
// never more than that behind the microphone.
qsizetype framesPerRead(const AudioFormat &format)
{
    return std::max<qsizetype>(1, qsizetype(format.sampleRate / 100));
}

// How long a press waits for the sound server's first answer when Tavro has only just started
// on a busy machine: long enough for a loaded desktop, short enough that a server that hangs
// does not hold the press up for good.
constexpr std::chrono::milliseconds kFirstAnswerWait { 3000 };
// The most audio kept, read while no recording waited for it, for one that a main thread held
// still begins from an earlier press: the start of a recording it reads late, or all of one made
// while it was held. Nothing bounds a dictation's length; this bounds how long the main thread may
// be held before a press loses its start, well past the minute and a half a starved machine has
// held it. Five minutes of 48 kHz stereo are 110 MB at most, taken from the system only as they
// are read, and given back when the input closes.
constexpr double kUnclaimedSeconds = AudioCaptureManager::unclaimedSeconds;
// How long an input opened at a press waits, once the main thread runs, for the recording that
// press starts.
constexpr auto kUnclaimedOpenWait = std::chrono::milliseconds(1000);

double nan()
{
    return std::numeric_limits<double>::quiet_NaN();
}

// The first of `frames` frames captured from `at` that was captured at `time` or later.
qsizetype frameAt(double at, double rate, double time, qsizetype frames)
{
    const double index = std::ceil((time - at) * rate - 1e-6);
    return qsizetype(std::clamp(index, 0.0, double(frames)));
}

} // namespace

struct AudioCaptureManager::Gate
{
    std::mutex lock;
    AudioCaptureManager *manager = nullptr;
};

struct AudioCaptureManager::Recording
{
    RecordingId id = 0;
    // Under m_deliveryLock.
    Listener listener;
    QByteArray data;
    // When its first frame was captured (NaN: not known, or nothing yet).
    double firstAt = nan();
    std::optional<double> startAt;
    std::optional<double> endAt;
    // The capture has read as far as its end.
    bool reachedEnd = false;
    // Main thread only.
    Finished finished;
    std::chrono::nanoseconds startedMonotonic {};
};

AudioCaptureManager::AudioCaptureManager(std::shared_ptr<AudioInput> input, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_input(std::move(input))
    , m_clock(clock)
    , m_gate(std::make_shared<Gate>())
{
    m_gate->manager = this;
    connect(m_input.get(), &AudioInput::devicesChanged, this, &AudioCaptureManager::inputDevicesChanged);
    connect(m_input.get(), &AudioInput::interrupted, this, &AudioCaptureManager::inputEnded);
}

AudioCaptureManager::~AudioCaptureManager()
{
    {
        std::lock_guard inputLock(m_inputLock);
        stopInputLocked();
    }
    // The input calls back into this object: a read still under way hands nothing to it once it
    // is gone.
    std::lock_guard lock(m_gate->lock);
    m_gate->manager = nullptr;
}

void AudioCaptureManager::setCapturing(bool capturing)
{
    if (m_isCapturing == capturing)
        return;
    m_isCapturing = capturing;
    Q_EMIT isCapturingChanged(capturing);
}

void AudioCaptureManager::setCapturedFormat(const std::optional<AudioFormat> &format)
{
    if (m_capturedFormat == format)
        return;
    m_capturedFormat = format;
    Q_EMIT capturedFormatChanged();
}

QList<AudioInputDeviceInfo> AudioCaptureManager::availableDevices() const
{
    QList<AudioInputDeviceInfo> list;
    for (const AudioInput::Device &device : m_input->devices()) {
        if (!device.isMonitor)
            list.append({ device.id, device.name });
    }
    return list;
}

std::optional<AudioInputDeviceInfo> AudioCaptureManager::defaultStandIn() const
{
    const QString defaultId = m_input->defaultDeviceId();
    const std::optional<AudioInput::Device> microphone = chooseMicrophone(m_input->devices(), defaultId, QString());
    if (!microphone || microphone->id == defaultId)
        return std::nullopt;
    return AudioInputDeviceInfo { microphone->id, microphone->name };
}

bool AudioCaptureManager::waitForInputs()
{
    return m_input->waitForDevices(kFirstAnswerWait);
}

std::shared_ptr<AudioCaptureManager::Recording> AudioCaptureManager::find(RecordingId id) const
{
    std::lock_guard lock(m_deliveryLock);
    for (const std::shared_ptr<Recording> &recording : m_recordings) {
        if (recording->id == id)
            return recording;
    }
    return nullptr;
}

AudioCaptureManager::RecordingId AudioCaptureManager::startCapture(
    const std::optional<QString> &deviceID, Listener listener, std::optional<double> startAt)
{
    auto recording = std::make_shared<Recording>();
    recording->id = ++m_lastId;
    recording->listener = std::move(listener);
    recording->startAt = startAt;
    recording->startedMonotonic = m_clock.monotonic();
    const QString chosen = deviceID.value_or(QString());

    std::unique_lock inputLock(m_inputLock);
    bool openedEarlyElsewhere = false;
    // Set when the recording goes on from the input already open.
    std::optional<AudioFormat> continuedFormat;
    bool early = false;
    double openedAt = 0;
    {
        std::lock_guard lock(m_deliveryLock);
        if (m_inputOpen) {
            const bool open = std::any_of(m_recordings.begin(), m_recordings.end(),
                [](const std::shared_ptr<Recording> &other) { return !other->endAt; });
            if (open || m_inputEnded || !m_format) {
                qCWarning(Logger::audio) << alreadyCapturingLog;
                return 0;
            }
            openedEarlyElsewhere = m_recordings.empty() && m_openedEarly && chosen != m_earlyChoice;
            if (!openedEarlyElsewhere) {
                // The one before waits for its end, or the input was opened at the press before this
                // thread read it: this one goes on from the same input, from where the one before
                // ends or its own start, whichever is later; what was read of it already is taken
                // up.
                const double endBefore = m_recordings.empty() ? nan() : *m_recordings.back()->endAt;
                if (!std::isnan(endBefore) && (!recording->startAt || *recording->startAt < endBefore))
                    recording->startAt = endBefore;
                m_recordings.push_back(recording);
                // Routed to this recording, which has no end yet: none of it comes back as
                // unclaimed while it is read.
                AudioRing unclaimed = std::move(m_unclaimed);
                unclaimed.read(
                    [this](const float *samples, qsizetype frames, double at) { routeLocked(samples, frames, at); });
                unclaimed.clear();
                m_unclaimed = std::move(unclaimed);
                early = std::exchange(m_openedEarly, false);
                continuedFormat = *m_format;
                openedAt = m_openedAt;
            }
        }
    }
    if (continuedFormat) {
        inputLock.unlock();
        qCInfo(Logger::audio) << (early ? "Audio capture opened at the press goes on for its recording"
                                        : "Audio capture goes on for the next recording");
        // The audio is there from the press on, or from when the input opened at it.
        Logger::timing(Logger::audio(), startedTiming, early ? openedAt : recording->startAt);
        if (early) {
            m_chunkCount = 0;
            m_inputEnded = false;
            setCapturedFormat(continuedFormat);
        }
        setCapturing(true);
        return recording->id;
    }
    // Opened at the press on another microphone than the one chosen since: opened again.
    if (openedEarlyElsewhere)
        stopInputLocked();

    const QString defaultId = m_input->defaultDeviceId();
    const std::optional<AudioInput::Device> microphone = chooseMicrophone(m_input->devices(), defaultId, chosen);
    // Empty: the system's default input.
    QString device;
    if (!chosen.isEmpty()) {
        if (microphone && microphone->id == chosen) {
            device = chosen;
            qCInfo(Logger::audio).noquote() << u"%1: %2"_qs.arg(QLatin1StringView(inputDeviceLog), device);
        } else {
            qCWarning(Logger::audio).noquote() << PlatformTexts::inputDeviceNotFound(chosen);
        }
    }
    if (microphone && device.isEmpty() && microphone->id != defaultId) {
        device = microphone->id;
        qCInfo(Logger::audio).noquote() << u"%1: %2 (%3); the default input %4 is not a microphone"_qs.arg(
            QLatin1StringView(otherMicrophoneLog), microphone->name, microphone->id,
            defaultId.isEmpty() ? u"(none)"_qs : defaultId);
    }

    const AudioFormat format = microphone ? m_input->inputFormat(device) : AudioFormat {};
    if (!(format.sampleRate > 0) || format.channelCount < 1) {
        qCWarning(Logger::audio) << noMicrophoneLog;
        throw AudioCaptureError(AudioCaptureError::noMicrophone);
    }

    m_chunkCount = 0;
    m_inputEnded = false;
    setCapturedFormat(format);
    QString failure;
    if (!startInputLocked(device, format, recording, &failure)) {
        inputLock.unlock();
        setCapturedFormat(std::nullopt);
        throw AudioCaptureError(AudioCaptureError::engineStartFailed, failure);
    }
    {
        std::lock_guard lock(m_deliveryLock);
        m_earlyChoice = chosen;
        m_earlyDevice = device;
        m_earlyFormat = format;
    }
    inputLock.unlock();

    setCapturing(true);
    Logger::timing(Logger::audio(), startedTiming);
    qCInfo(Logger::audio).noquote() << QString::asprintf("Audio capture started, format: %fHz", format.sampleRate);
    return recording->id;
}

bool AudioCaptureManager::startInputLocked(
    const QString &device, const AudioFormat &format, const std::shared_ptr<Recording> &recording, QString *failure)
{
    quint64 generation = 0;
    {
        std::lock_guard lock(m_deliveryLock);
        generation = ++m_generation;
        m_recordings.clear();
        if (recording)
            m_recordings.push_back(recording);
        m_format = format;
        m_stamped = m_input->stampsCaptureTimes();
        m_nextAt = nan();
        m_unclaimed.allocate(qsizetype(kUnclaimedSeconds * format.sampleRate), format.channelCount, format.sampleRate);
        m_chunk.clear();
        m_framesRecorded = 0;
        m_sequenceCounter = 0;
        m_inputOpen = true;
        m_openedEarly = !recording;
    }
    const bool started = m_input->start(
        device, format, framesPerRead(format),
        [gate = m_gate, generation](const float *samples, qsizetype frameCount, double capturedAt) {
            std::lock_guard lock(gate->lock);
            if (gate->manager)
                gate->manager->handleBuffer(samples, frameCount, capturedAt, generation);
        },
        failure);
    if (!started) {
        std::lock_guard lock(m_deliveryLock);
        ++m_generation;
        m_recordings.clear();
        m_inputOpen = false;
        m_openedEarly = false;
    }
    return started;
}

void AudioCaptureManager::openAtPress(double pressedAt)
{
    std::lock_guard inputLock(m_inputLock);
    QString device;
    AudioFormat format;
    {
        std::lock_guard lock(m_deliveryLock);
        // Already open, for a recording whose capture has not read up to its end yet: it stays
        // open past that end, what it reads then kept for the recording this press starts.
        if (m_inputOpen) {
            m_openedEarly = true;
            m_openedAt = m_clock.monotonicSeconds();
            QMetaObject::invokeMethod(this, &AudioCaptureManager::openedAtPress, Qt::QueuedConnection);
            return;
        }
        // Never opened yet: the main thread opens it, with the microphone it chooses.
        if (!m_earlyFormat)
            return;
        device = m_earlyDevice;
        format = *m_earlyFormat;
    }
    if (!startInputLocked(device, format, nullptr, nullptr))
        return;
    const double openedAt = m_clock.monotonicSeconds();
    {
        std::lock_guard lock(m_deliveryLock);
        m_openedAt = openedAt;
    }
    qCDebug(Logger::audio, "Audio capture opened at the press, %.0f ms after it", (openedAt - pressedAt) * 1000);
    // The main thread may read the press long after this: it takes the input up then, or, when
    // the press starts no recording, closes it.
    QMetaObject::invokeMethod(this, &AudioCaptureManager::openedAtPress, Qt::QueuedConnection);
}

std::function<void(double pressedAt)> AudioCaptureManager::pressOpener() const
{
    return [gate = m_gate](double pressedAt) {
        std::lock_guard lock(gate->lock);
        if (gate->manager)
            gate->manager->openAtPress(pressedAt);
    };
}

void AudioCaptureManager::openedAtPress()
{
    // Once this thread runs, the press is read within a moment: an input that no recording has
    // taken up by then closes, and the microphone is not left open.
    QTimer::singleShot(kUnclaimedOpenWait, this, [this] {
        bool unclaimed = false;
        {
            std::lock_guard lock(m_deliveryLock);
            unclaimed = m_inputOpen && m_openedEarly && m_recordings.empty();
            // A recording still under way closes the input once it ends, as any.
            m_openedEarly = false;
        }
        if (unclaimed) {
            qCInfo(Logger::audio) << "Audio capture opened at a press that started no recording: closed";
            stopInputIfDone();
        }
    });
}

// On the capture thread.
void AudioCaptureManager::handleBuffer(
    const float *samples, qsizetype frameCount, double capturedAt, quint64 generation)
{
    if (!samples || frameCount <= 0)
        return;
    std::lock_guard lock(m_deliveryLock);
    if (generation != m_generation || !m_format || m_format->channelCount <= 0)
        return;
    // An input that stamps its reads may still leave one unstamped: it follows the one before.
    if (std::isnan(capturedAt))
        capturedAt = m_nextAt;
    if (!std::isnan(capturedAt))
        m_nextAt = capturedAt + double(frameCount) / m_format->sampleRate;
    routeLocked(samples, frameCount, capturedAt);
}

void AudioCaptureManager::routeLocked(const float *samples, qsizetype frames, double at)
{
    const int channels = m_format->channelCount;
    const double rate = m_format->sampleRate;
    const bool timed = m_stamped && !std::isnan(at);
    qsizetype position = 0;
    while (position < frames) {
        std::shared_ptr<Recording> recording;
        for (const std::shared_ptr<Recording> &candidate : m_recordings) {
            if (!candidate->reachedEnd) {
                recording = candidate;
                break;
            }
        }
        const double positionAt = timed ? at + double(position) / rate : nan();
        if (!recording) {
            keepUnclaimedLocked(samples + position * channels, frames - position, positionAt);
            return;
        }
        if (timed && recording->startAt) {
            const qsizetype first = frameAt(at, rate, *recording->startAt, frames);
            if (first > position) {
                // Before its start: no recording's.
                position = first;
                continue;
            }
        }
        qsizetype end = frames;
        bool reached = false;
        if (timed && recording->endAt) {
            const double index = std::ceil((*recording->endAt - at) * rate - 1e-6);
            reached = index <= double(frames);
            end = std::max(position, frameAt(at, rate, *recording->endAt, frames));
        }
        if (end > position)
            appendLocked(*recording, samples + position * channels, end - position, positionAt);
        position = end;
        if (reached)
            reachedEndLocked(recording);
    }
}

void AudioCaptureManager::appendLocked(Recording &recording, const float *samples, qsizetype frames, double at)
{
    const int channels = m_format->channelCount;
    const QByteArrayView bytes(reinterpret_cast<const char *>(samples), frames * channels * qsizetype(sizeof(float)));
    if (recording.data.isEmpty())
        recording.firstAt = at;
    recording.data.append(bytes.data(), bytes.size());
    if (recording.listener)
        recording.listener(*m_format, bytes);
    // The level meter's chunks: every framesPerChunk frames, however the reads fall.
    const qsizetype chunkBytes = framesPerChunk * channels * qsizetype(sizeof(float));
    QByteArrayView rest = bytes;
    while (!rest.isEmpty()) {
        const qsizetype take = std::min(rest.size(), chunkBytes - m_chunk.size());
        m_chunk.append(rest.first(take).data(), take);
        rest = rest.sliced(take);
        if (m_chunk.size() == chunkBytes)
            closeChunkLocked();
    }
}

void AudioCaptureManager::reachedEndLocked(const std::shared_ptr<Recording> &recording)
{
    recording->reachedEnd = true;
    recording->listener = nullptr;
    // Its last chunk; the next recording's are numbered and timed from its own beginning.
    closeChunkLocked();
    m_framesRecorded = 0;
    m_sequenceCounter = 0;
    if (!m_finishPosted) {
        m_finishPosted = true;
        QMetaObject::invokeMethod(this, &AudioCaptureManager::finishReached, Qt::QueuedConnection);
    }
}

void AudioCaptureManager::keepUnclaimedLocked(const float *samples, qsizetype frames, double at)
{
    if (!std::isnan(at))
        m_unclaimed.append(samples, frames, at);
}

void AudioCaptureManager::closeChunkLocked()
{
    if (m_chunk.isEmpty() || !m_format)
        return;
    queueChunkLocked(std::exchange(m_chunk, QByteArray()));
}

void AudioCaptureManager::queueChunkLocked(QByteArray data)
{
    AudioChunk chunk;
    chunk.format = *m_format;
    chunk.timestamp = double(m_framesRecorded) / m_format->sampleRate;
    chunk.sequenceNumber = m_sequenceCounter++;
    m_framesRecorded += data.size() / m_format->bytesPerFrame();
    chunk.data = std::move(data);
    m_undelivered.push_back(std::move(chunk));
    if (!m_deliveryPosted) {
        m_deliveryPosted = true;
        QMetaObject::invokeMethod(this, &AudioCaptureManager::deliverPending, Qt::QueuedConnection);
    }
}

// On the main thread. One chunk at a time, so that a callback which stops the capture (and so
// delivers the rest itself) keeps the order.
void AudioCaptureManager::deliverPending()
{
    for (;;) {
        AudioChunk chunk;
        {
            std::lock_guard lock(m_deliveryLock);
            if (m_undelivered.empty()) {
                m_deliveryPosted = false;
                return;
            }
            chunk = std::move(m_undelivered.front());
            m_undelivered.pop_front();
        }
        ++m_chunkCount;
        if (onAudioChunk)
            onAudioChunk(chunk);
    }
}

std::optional<qint64> AudioCaptureManager::framesRead(RecordingId id) const
{
    const std::shared_ptr<Recording> recording = find(id);
    if (!recording || !m_capturedFormat || m_capturedFormat->bytesPerFrame() <= 0)
        return std::nullopt;
    std::lock_guard lock(m_deliveryLock);
    return recording->data.size() / m_capturedFormat->bytesPerFrame();
}

bool AudioCaptureManager::endLocked(const std::shared_ptr<Recording> &recording, double endAt)
{
    if (!recording->endAt || endAt < *recording->endAt)
        recording->endAt = endAt;
    bool reached = !m_stamped || m_inputEnded || recording->reachedEnd;
    // Read past its end already, by a capture thread ahead of a late main thread: what lies
    // beyond is not its own, but kept for the next recording, ahead of what was read since.
    if (m_stamped && !std::isnan(recording->firstAt) && m_format) {
        const qsizetype bytesPerFrame = m_format->bytesPerFrame();
        const qsizetype frames = recording->data.size() / bytesPerFrame;
        const double rate = m_format->sampleRate;
        const double index = std::ceil((*recording->endAt - recording->firstAt) * rate - 1e-6);
        if (index <= double(frames)) {
            const qsizetype keep = frameAt(recording->firstAt, rate, *recording->endAt, frames);
            const QByteArray beyond = recording->data.mid(keep * bytesPerFrame);
            recording->data.truncate(keep * bytesPerFrame);
            if (!recording->reachedEnd)
                reachedEndLocked(recording);
            if (!beyond.isEmpty()) {
                const double beyondAt = recording->firstAt + double(keep) / rate;
                const bool waiting = std::any_of(m_recordings.begin(), m_recordings.end(),
                    [](const std::shared_ptr<Recording> &other) { return !other->reachedEnd; });
                const auto *beyondSamples = reinterpret_cast<const float *>(beyond.constData());
                if (waiting)
                    routeLocked(beyondSamples, frames - keep, beyondAt);
                else
                    m_unclaimed.prepend(beyondSamples, frames - keep, beyondAt);
            }
            reached = true;
        }
    }
    return reached;
}

void AudioCaptureManager::setCaptureEnd(RecordingId id, double endAt)
{
    const std::shared_ptr<Recording> recording = find(id);
    if (!recording)
        return;
    std::lock_guard lock(m_deliveryLock);
    // Only where the capture can tell: an input that does not stamp its reads ends when told to.
    if (m_stamped && !m_inputEnded)
        endLocked(recording, endAt);
}

void AudioCaptureManager::endCaptureAt(RecordingId id, double endAt, Finished finished, bool nextFollows)
{
    const std::shared_ptr<Recording> recording = find(id);
    if (!recording) {
        if (finished)
            finished({});
        return;
    }
    recording->finished = std::move(finished);
    bool now = false;
    {
        std::lock_guard lock(m_deliveryLock);
        now = endLocked(recording, endAt);
        if (now && !recording->reachedEnd)
            reachedEndLocked(recording);
    }
    if (now)
        finish(recording, !nextFollows);
}

AudioCaptureManager::CapturedAudio AudioCaptureManager::endCaptureNow(RecordingId id)
{
    const std::shared_ptr<Recording> recording = find(id);
    if (!recording)
        return {};
    {
        std::lock_guard lock(m_deliveryLock);
        if (!recording->reachedEnd)
            reachedEndLocked(recording);
    }
    return finish(recording, true);
}

void AudioCaptureManager::finishReached()
{
    {
        std::lock_guard lock(m_deliveryLock);
        m_finishPosted = false;
    }
    for (;;) {
        std::shared_ptr<Recording> reached;
        {
            std::lock_guard lock(m_deliveryLock);
            // One whose end was set ahead of its hand-over waits for it (endCaptureAt).
            for (const std::shared_ptr<Recording> &recording : m_recordings) {
                if (recording->reachedEnd && recording->finished) {
                    reached = recording;
                    break;
                }
            }
        }
        if (!reached)
            return;
        finish(reached, true);
    }
}

AudioCaptureManager::CapturedAudio AudioCaptureManager::finish(
    const std::shared_ptr<Recording> &recording, bool stopInput)
{
    {
        std::lock_guard lock(m_deliveryLock);
        const auto found = std::find(m_recordings.begin(), m_recordings.end(), recording);
        if (found == m_recordings.end())
            return {};
        m_recordings.erase(found);
        recording->listener = nullptr;
    }
    // Chunks recorded before its end may still be on their way to the main thread; the owner sees
    // them before it sees the whole recording.
    deliverPending();

    CapturedAudio captured { recording->data, 0 };
    const int bytesPerFrame = m_capturedFormat ? m_capturedFormat->bytesPerFrame() : 0;
    const double seconds
        = bytesPerFrame > 0 ? double(captured.data.size() / bytesPerFrame) / m_capturedFormat->sampleRate : 0.0;
    captured.duration = m_stamped
        ? seconds
        : std::chrono::duration<double>(m_clock.monotonic() - recording->startedMonotonic).count();
    Logger::timing(Logger::audio(), stoppedTiming);
    qCInfo(Logger::audio).noquote() << QString::asprintf(
        "%s, %lld chunks, %.1fs", stoppedLog, static_cast<long long>(m_chunkCount), captured.duration);
    m_chunkCount = 0;
    // The audio itself, against the time above: what a late start of the input lost.
    if (bytesPerFrame > 0)
        qCInfo(Logger::audio).noquote() << QString::asprintf("%s %.3f s of audio", recordedLog, seconds);
    if (stopInput)
        stopInputIfDone();
    if (Finished finished = std::move(recording->finished))
        finished(captured);
    return captured;
}

void AudioCaptureManager::stopInputIfDone(bool evenForAPress)
{
    {
        std::lock_guard inputLock(m_inputLock);
        {
            std::lock_guard lock(m_deliveryLock);
            // A press seen on the thread that watches the keys, not yet read here, records from
            // this input once it is.
            if (!m_recordings.empty() || (m_openedEarly && !evenForAPress))
                return;
        }
        stopInputLocked();
    }
    setCapturing(false);
}

void AudioCaptureManager::stopInputLocked()
{
    bool open = false;
    {
        std::lock_guard lock(m_deliveryLock);
        // Reads still under way are no recording's.
        ++m_generation;
        m_unclaimed.release();
        m_recordings.clear();
        open = std::exchange(m_inputOpen, false);
        m_openedEarly = false;
    }
    if (open)
        m_input->stop();
}

AudioCaptureManager::CapturedAudio AudioCaptureManager::stopCapture()
{
    {
        std::lock_guard lock(m_deliveryLock);
        if (!m_inputOpen)
            return {};
    }
    std::deque<std::shared_ptr<Recording>> recordings;
    {
        std::lock_guard lock(m_deliveryLock);
        recordings = m_recordings;
    }
    CapturedAudio last;
    for (const std::shared_ptr<Recording> &recording : recordings)
        last = endCaptureNow(recording->id);
    stopInputIfDone(true);
    return last;
}

void AudioCaptureManager::prepareEngine()
{
    if (m_isCapturing)
        return;
    m_input->prepare();
    // Before the first recording, a press opens the input a recording without a choice uses.
    {
        std::lock_guard lock(m_deliveryLock);
        if (m_earlyFormat)
            return;
    }
    const QString defaultId = m_input->defaultDeviceId();
    const std::optional<AudioInput::Device> microphone = chooseMicrophone(m_input->devices(), defaultId, QString());
    if (!microphone)
        return;
    const QString device = microphone->id == defaultId ? QString() : microphone->id;
    const AudioFormat format = m_input->inputFormat(device);
    if (!(format.sampleRate > 0) || format.channelCount < 1)
        return;
    std::lock_guard lock(m_deliveryLock);
    m_earlyChoice.clear();
    m_earlyDevice = device;
    m_earlyFormat = format;
}

void AudioCaptureManager::inputDevicesChanged()
{
    if (!m_isCapturing)
        return;
    qCWarning(Logger::audio) << configurationChangedLog;
    if (onInterrupted)
        onInterrupted();
}

void AudioCaptureManager::inputEnded(const QString &reason)
{
    if (!m_isCapturing) {
        // Opened at a press no recording has taken up yet: nothing of it is kept.
        stopInputIfDone(true);
        return;
    }
    // Everything the input read has been handed over: a recording waiting for its end has all
    // it will get. What was recorded is kept: the owner stops as for a changed microphone and
    // processes it.
    m_inputEnded = true;
    qCWarning(Logger::audio, "%s: %s", inputStoppedLog, qUtf8Printable(reason));
    std::deque<std::shared_ptr<Recording>> recordings;
    {
        std::lock_guard lock(m_deliveryLock);
        recordings = m_recordings;
    }
    for (const std::shared_ptr<Recording> &recording : recordings) {
        // One whose hand-over was asked for goes now; one whose end is only known waits for that
        // ask, and is handed over at once then.
        if (recording->finished)
            endCaptureNow(recording->id);
    }
    if (onInterrupted)
        onInterrupted();
}
