#include "Core/Audio/AudioCaptureManager.h"

#include "Core/Audio/MicrophoneChoice.h"
#include "Foundation/Logger.h"
#include "Foundation/PlatformTexts.h"

#include <algorithm>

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

} // namespace

AudioCaptureManager::AudioCaptureManager(std::shared_ptr<AudioInput> input, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_input(std::move(input))
    , m_clock(clock)
{
    connect(m_input.get(), &AudioInput::devicesChanged, this, &AudioCaptureManager::inputDevicesChanged);
    connect(m_input.get(), &AudioInput::interrupted, this, &AudioCaptureManager::inputEnded);
}

AudioCaptureManager::~AudioCaptureManager()
{
    // The input calls back into this object; it must be quiet before the object goes.
    if (m_isCapturing)
        m_input->stop();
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

void AudioCaptureManager::startCapture(const std::optional<QString> &deviceID, Listener listener)
{
    if (m_isCapturing) {
        qCWarning(Logger::audio) << alreadyCapturingLog;
        return;
    }

    const QString chosen = deviceID.value_or(QString());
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

    {
        std::lock_guard lock(m_deliveryLock);
        m_listener = std::move(listener);
        m_format = format;
        m_chunk.clear();
        m_framesRecorded = 0;
        m_sequenceCounter = 0;
    }
    m_chunkCount = 0;
    m_accumulator.reset();
    m_captureStartTime = m_clock.now();
    m_captureStartMonotonic = m_clock.monotonic();
    setCapturedFormat(format);

    QString failure;
    const bool started = m_input->start(
        device, format, framesPerRead(format),
        [this, format](const float *samples, qsizetype frameCount) { handleBuffer(samples, frameCount, format); },
        &failure);
    if (!started) {
        {
            std::lock_guard lock(m_deliveryLock);
            m_listener = nullptr;
        }
        setCapturedFormat(std::nullopt);
        throw AudioCaptureError(AudioCaptureError::engineStartFailed, failure);
    }

    setCapturing(true);
    Logger::timing(Logger::audio(), startedTiming);
    qCInfo(Logger::audio).noquote() << QString::asprintf("Audio capture started, format: %fHz", format.sampleRate);
}

// On the capture thread.
void AudioCaptureManager::handleBuffer(const float *samples, qsizetype frameCount, const AudioFormat &format)
{
    const int channels = format.channelCount;
    if (!samples || frameCount <= 0 || channels <= 0)
        return;
    const QByteArrayView bytes(
        reinterpret_cast<const char *>(samples), frameCount * channels * qsizetype(sizeof(float)));
    std::lock_guard lock(m_deliveryLock);
    m_accumulator.append(bytes);
    if (m_listener)
        m_listener(format, bytes);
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

double AudioCaptureManager::secondsSinceStart() const
{
    return m_captureStartTime ? std::chrono::duration<double>(m_clock.monotonic() - m_captureStartMonotonic).count()
                              : 0.0;
}

AudioCaptureManager::CapturedAudio AudioCaptureManager::stopCapture()
{
    if (!m_isCapturing)
        return {};
    m_input->stop();
    Logger::timing(Logger::audio(), stoppedTiming);
    setCapturing(false);
    {
        std::lock_guard lock(m_deliveryLock);
        closeChunkLocked();
        m_listener = nullptr;
    }
    // Chunks recorded just before the stop may still be on their way to the main thread; the
    // owner sees them before it sees the whole recording.
    deliverPending();

    CapturedAudio captured { m_accumulator.take(), secondsSinceStart() };
    qCInfo(Logger::audio).noquote() << QString::asprintf(
        "%s, %lld chunks, %.1fs", stoppedLog, static_cast<long long>(m_chunkCount), captured.duration);
    // The audio itself, against the time above: what a late start of the input lost.
    if (m_capturedFormat && m_capturedFormat->bytesPerFrame() > 0)
        qCInfo(Logger::audio).noquote() << QString::asprintf("%s %.3f s of audio", recordedLog,
            double(captured.data.size() / m_capturedFormat->bytesPerFrame()) / m_capturedFormat->sampleRate);
    return captured;
}

AudioCaptureManager::CapturedAudio AudioCaptureManager::continueWithNextRecording(Listener listener)
{
    if (!m_isCapturing)
        return {};
    CapturedAudio captured;
    {
        std::lock_guard lock(m_deliveryLock);
        closeChunkLocked();
        captured.data = m_accumulator.take();
        m_listener = std::move(listener);
        m_framesRecorded = 0;
        m_sequenceCounter = 0;
    }
    deliverPending();
    captured.duration = secondsSinceStart();
    qCInfo(Logger::audio).noquote() << QString::asprintf(
        "Audio capture goes on for the next recording, %lld chunks, %.1fs", static_cast<long long>(m_chunkCount),
        captured.duration);
    m_chunkCount = 0;
    m_captureStartTime = m_clock.now();
    m_captureStartMonotonic = m_clock.monotonic();
    return captured;
}

void AudioCaptureManager::prepareEngine()
{
    if (m_isCapturing)
        return;
    m_input->prepare();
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
    if (!m_isCapturing)
        return;
    // What was recorded is kept: the owner stops as for a changed microphone and processes it.
    qCWarning(Logger::audio, "%s: %s", inputStoppedLog, qUtf8Printable(reason));
    if (onInterrupted)
        onInterrupted();
}
