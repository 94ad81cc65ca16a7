#pragma once

#include "Core/Audio/AudioAccumulator.h"
#include "Core/Audio/AudioCaptureError.h"
#include "Core/Audio/AudioChunk.h"
#include "Core/Audio/AudioInputDeviceInfo.h"
#include "Platform/AudioInput.h"
#include "Platform/Clock.h"

#include <QDateTime>
#include <QObject>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Records the microphone for one dictation at a time. Every buffer of 4096 frames becomes an
// AudioChunk: it is kept for stopCapture and handed to onAudioChunk on the main thread, in
// order. Nothing is converted: the services that read the recording resample and mix it.
// Used from the main thread.
class AudioCaptureManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
public:
    static constexpr qsizetype framesPerChunk = 4096;

    struct CapturedAudio
    {
        // Every captured sample, interleaved 32-bit floats in the captured format.
        QByteArray data;
        // Seconds from the start of the capture to its stop.
        double duration = 0;
    };

    explicit AudioCaptureManager(std::shared_ptr<AudioInput> input = AudioInput::system(),
        Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~AudioCaptureManager() override;

    // Starts recording from the input with the given id, or from the system's default input
    // when the id is absent, empty or unknown. Does nothing when already recording.
    // Throws AudioCaptureError.
    void startCapture(const std::optional<QString> &deviceID = std::nullopt);
    // Ends the recording and returns all of it; an empty buffer and 0 when not recording.
    // Every chunk of the recording has reached onAudioChunk when this returns.
    CapturedAudio stopCapture();
    // Gets the input ready so that the next start is quick (only while not recording).
    void prepareEngine();

    bool isCapturing() const { return m_isCapturing; }
    // The format of the current or last recording; it describes the bytes stopCapture returned.
    std::optional<AudioFormat> capturedFormat() const { return m_capturedFormat; }
    void setCapturedFormat(const std::optional<AudioFormat> &format);

    // The inputs the user can choose, in the system's order; monitors of outputs are left out.
    QList<AudioInputDeviceInfo> availableDevices() const;

    // Called on the main thread once per chunk, in sequence order.
    std::function<void(const AudioChunk &)> onAudioChunk;
    // Called on the main thread when the input devices change while recording, or the system
    // ends the recording (the sound server went away). Recording, or what was recorded, stays
    // until the owner stops it.
    std::function<void()> onInterrupted;

Q_SIGNALS:
    void isCapturingChanged(bool isCapturing);
    void capturedFormatChanged();

private:
    void setCapturing(bool capturing);
    void handleBuffer(const float *samples, qsizetype frameCount, const AudioFormat &format);
    void deliverPending();
    void inputDevicesChanged();
    void inputEnded(const QString &reason);

    std::shared_ptr<AudioInput> m_input;
    Clock &m_clock;
    bool m_isCapturing = false;
    AudioAccumulator m_accumulator;
    std::atomic<qint64> m_sequenceCounter = 0;
    qint64 m_framesRecorded = 0;
    std::optional<QDateTime> m_captureStartTime;
    std::chrono::nanoseconds m_captureStartMonotonic {};
    std::optional<AudioFormat> m_capturedFormat;

    std::mutex m_deliveryLock;
    std::deque<AudioChunk> m_undelivered;
    bool m_deliveryPosted = false;
};
