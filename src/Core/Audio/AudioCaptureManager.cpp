#include "Core/Audio/AudioCaptureManager.h"

#include "Models/Logger.h"
#include "Platform/PlatformTexts.h"

#include <algorithm>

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

void AudioCaptureManager::startCapture(const std::optional<QString> &deviceID)
{
    if (m_isCapturing) {
        qCWarning(Logger::audio) << "Capture already active";
        return;
    }

    QString device;
    if (deviceID && !deviceID->isEmpty()) {
        const QList<AudioInputDeviceInfo> devices = availableDevices();
        if (std::ranges::any_of(devices, [&](const AudioInputDeviceInfo &d) { return d.id == *deviceID; })) {
            device = *deviceID;
            qCInfo(Logger::audio).noquote() << u"Input device set to UID: %1"_qs.arg(device);
        } else {
            qCWarning(Logger::audio).noquote() << PlatformTexts::inputDeviceNotFound(*deviceID);
        }
    }

    const AudioFormat format = m_input->inputFormat(device);
    if (!(format.sampleRate > 0) || format.channelCount < 1) {
        qCWarning(Logger::audio) << "Invalid audio format - no microphone available?";
        throw AudioCaptureError(AudioCaptureError::noMicrophone);
    }

    m_sequenceCounter = 0;
    m_framesRecorded = 0;
    m_accumulator.reset();
    m_captureStartTime = m_clock.now();
    m_captureStartMonotonic = m_clock.monotonic();
    setCapturedFormat(format);

    QString failure;
    const bool started = m_input->start(
        device, format, framesPerChunk,
        [this, format](const float *samples, qsizetype frameCount) { handleBuffer(samples, frameCount, format); },
        &failure);
    if (!started) {
        setCapturedFormat(std::nullopt);
        throw AudioCaptureError(AudioCaptureError::engineStartFailed, failure);
    }

    setCapturing(true);
    qCInfo(Logger::audio).noquote() << QString::asprintf("Audio capture started, format: %fHz", format.sampleRate);
}

// On the capture thread.
void AudioCaptureManager::handleBuffer(const float *samples, qsizetype frameCount, const AudioFormat &format)
{
    const int channels = format.channelCount;
    if (!samples || frameCount <= 0 || channels <= 0)
        return;
    AudioChunk chunk;
    chunk.data = QByteArray(reinterpret_cast<const char *>(samples), frameCount * channels * qsizetype(sizeof(float)));
    chunk.format = format;
    chunk.timestamp = double(m_framesRecorded) / format.sampleRate;
    chunk.sequenceNumber = m_sequenceCounter.fetch_add(1);
    m_framesRecorded += frameCount;
    m_accumulator.append(chunk);

    std::lock_guard lock(m_deliveryLock);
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
        if (onAudioChunk)
            onAudioChunk(chunk);
    }
}

AudioCaptureManager::CapturedAudio AudioCaptureManager::stopCapture()
{
    if (!m_isCapturing)
        return {};
    m_input->stop();
    Logger::timing(Logger::audio(), "capture stopped");
    setCapturing(false);
    // Chunks recorded just before the stop may still be on their way to the main thread; the
    // owner sees them before it sees the whole recording.
    deliverPending();

    const double duration = m_captureStartTime
        ? std::chrono::duration<double>(m_clock.monotonic() - m_captureStartMonotonic).count()
        : 0.0;
    CapturedAudio captured { m_accumulator.allData(), duration };
    qCInfo(Logger::audio).noquote() << QString::asprintf(
        "Audio capture stopped, %lld chunks, %.1fs", static_cast<long long>(m_accumulator.count()), duration);
    // The recording now lives in `captured`; its chunks would otherwise stay until the next capture.
    m_accumulator.reset();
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
    qCWarning(Logger::audio) << "Audio configuration changed during capture";
    if (onInterrupted)
        onInterrupted();
}

void AudioCaptureManager::inputEnded(const QString &reason)
{
    if (!m_isCapturing)
        return;
    // What was recorded is kept: the owner stops as for a changed microphone and processes it.
    qCWarning(Logger::audio, "Audio input stopped during capture: %s", qUtf8Printable(reason));
    if (onInterrupted)
        onInterrupted();
}
