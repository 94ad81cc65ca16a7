#pragma once

#include "Core/Audio/AudioAccumulator.h"
#include "Core/Audio/AudioCaptureError.h"
#include "Core/Audio/AudioChunk.h"
#include "Core/Audio/AudioInputDeviceInfo.h"
#include "Foundation/Clock.h"
#include "Platform/AudioInput.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QObject>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Records the microphone for one dictation at a time. The input is read a hundredth of a second
// at a time on its own thread; every read goes at once, on that thread, to the recording's
// listener (its live recognition) and into the recording, which stopCapture hands over whole.
// Every 4096 frames also make an AudioChunk for onAudioChunk on the main thread, in order (the
// level meter's pace). Nothing is converted: the services that read the recording resample and
// mix it. Used from the main thread.
class AudioCaptureManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
public:
    static constexpr qsizetype framesPerChunk = 4096;

    // The log line that closes a capture (followed by its size), the one after it that says how
    // much audio the recording holds (followed by its seconds), and the "Timing:" stages of the
    // start and the stop, which the desktop tests wait for.
    static constexpr const char *stoppedLog = "Audio capture stopped";
    static constexpr const char *recordedLog = "Recording holds";
    static constexpr const char *startedTiming = "capture started";
    static constexpr const char *stoppedTiming = "capture stopped";
    // The log line of a recording from another microphone than the default input, which is
    // not one: followed by ": ", the microphone's name and its id in brackets.
    static constexpr const char *otherMicrophoneLog = "Recording from another microphone";
    // The input chosen by its id (followed by ": " and the id), the lack of a microphone, a start
    // while already capturing, and a capture that the sound system changed or ended (followed by
    // ": " and why).
    static constexpr const char *inputDeviceLog = "Input device set to UID";
    static constexpr const char *noMicrophoneLog = "Invalid audio format - no microphone available?";
    static constexpr const char *alreadyCapturingLog = "Capture already active";
    static constexpr const char *configurationChangedLog = "Audio configuration changed during capture";
    static constexpr const char *inputStoppedLog = "Audio input stopped during capture";

    struct CapturedAudio
    {
        // Every captured sample, interleaved 32-bit floats in the captured format.
        QByteArray data;
        // Seconds from the start of the capture to its stop.
        double duration = 0;
    };

    // Receives every read of the input as it comes, on the capture thread: interleaved 32-bit
    // floats in `format`. It must be quick; the next read waits for it.
    using Listener = std::function<void(const AudioFormat &format, QByteArrayView samples)>;

    explicit AudioCaptureManager(std::shared_ptr<AudioInput> input = AudioInput::system(),
        Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~AudioCaptureManager() override;

    // Starts recording from the input with the given id, or from the system's default input
    // when the id is absent, empty or not a microphone that is there, handing every read to
    // `listener`; when the default input is no microphone either, from the microphone the
    // system prefers (chooseMicrophone). Does nothing when already recording. Throws
    // AudioCaptureError, noMicrophone when no input is a microphone.
    void startCapture(const std::optional<QString> &deviceID = std::nullopt, Listener listener = {});
    // Ends the recording and returns all of it; an empty buffer and 0 when not recording.
    // Every chunk of the recording has reached onAudioChunk when this returns.
    CapturedAudio stopCapture();
    // Ends the recording where it is and goes on recording the next one from the same input,
    // for `listener`, without a sample lost between them or a pause to open the input again:
    // returns the recording that ended. Nothing when not recording.
    CapturedAudio continueWithNextRecording(Listener listener);
    // Gets the input ready so that the next start is quick (only while not recording).
    void prepareEngine();

    bool isCapturing() const { return m_isCapturing; }
    // The format of the current or last recording; it describes the bytes stopCapture returned.
    std::optional<AudioFormat> capturedFormat() const { return m_capturedFormat; }
    void setCapturedFormat(const std::optional<AudioFormat> &format);

    // The inputs the user can choose, in the system's order; monitors of outputs are left out.
    QList<AudioInputDeviceInfo> availableDevices() const;
    // Waits, for a few seconds at most, until the system has first said which inputs it has (the
    // sound server may not have answered yet just after launch on a busy machine); true once it
    // has. Returns at once ever after.
    bool waitForInputs();
    // The microphone a recording without a choice uses in place of the system's default input,
    // when that is no microphone (the monitor of an output, or none); none when the default
    // input is the microphone recorded, or no input is a microphone.
    std::optional<AudioInputDeviceInfo> defaultStandIn() const;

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
    // Under m_deliveryLock: the frames gathered for the next chunk become one, however few.
    void closeChunkLocked();
    void queueChunkLocked(QByteArray data);
    void deliverPending();
    void inputDevicesChanged();
    void inputEnded(const QString &reason);
    double secondsSinceStart() const;

    std::shared_ptr<AudioInput> m_input;
    Clock &m_clock;
    bool m_isCapturing = false;
    AudioAccumulator m_accumulator;
    qint64 m_chunkCount = 0;
    std::optional<QDateTime> m_captureStartTime;
    std::chrono::nanoseconds m_captureStartMonotonic {};
    std::optional<AudioFormat> m_capturedFormat;

    // Shared with the capture thread.
    std::mutex m_deliveryLock;
    Listener m_listener;
    std::optional<AudioFormat> m_format;
    QByteArray m_chunk;
    qint64 m_framesRecorded = 0;
    qint64 m_sequenceCounter = 0;
    std::deque<AudioChunk> m_undelivered;
    bool m_deliveryPosted = false;
};
