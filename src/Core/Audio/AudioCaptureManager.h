#pragma once

#include "Core/Audio/AudioCaptureError.h"
#include "Core/Audio/AudioChunk.h"
#include "Core/Audio/AudioInputDeviceInfo.h"
#include "Core/Audio/AudioRing.h"
#include "Foundation/Clock.h"
#include "Platform/AudioInput.h"

#include <QByteArrayView>
#include <QObject>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Records the microphone for one dictation at a time. The input is read a hundredth of a second
// at a time on its own thread; every read goes at once, on that thread, to the recording's
// listener (its live recognition) and into the recording. A recording is bounded by times, not by
// when the main thread acts: it holds the audio captured from its start (its press) until its
// end (its release and tail), as the input stamps its reads, and it is handed over on the main
// thread once the capture thread has read that far, while the main thread goes on. A recording
// begun while the one before it still waits for its end goes on from the same input: the audio
// is split between them at the right sample. Every 4096 frames also make an AudioChunk for
// onAudioChunk on the main thread, in order (the level meter's pace). Nothing is converted: the
// services that read the recording resample and mix it. Used from the main thread, but for
// openAtPress, which the thread that watches the shortcut's keys calls at the press itself.
class AudioCaptureManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
public:
    static constexpr qsizetype framesPerChunk = 4096;
    // How far back a recording begun late, by a main thread that was held, finds the audio read
    // since the press (seconds); a press read later than that has lost its start.
    static constexpr double unclaimedSeconds = 5 * 60;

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
        // Seconds from the start of the recording to its end: of its audio, from an input that
        // stamps its reads; else of the clock, from the start to the stop.
        double duration = 0;
    };

    // Names one recording; 0 names none.
    using RecordingId = quint64;
    // Receives a recording once it has ended, on the main thread.
    using Finished = std::function<void(CapturedAudio)>;

    // Receives every read of the input as it comes, on the capture thread: interleaved 32-bit
    // floats in `format`. It must be quick; the next read waits for it.
    using Listener = std::function<void(const AudioFormat &format, QByteArrayView samples)>;

    explicit AudioCaptureManager(std::shared_ptr<AudioInput> input = AudioInput::system(),
        Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~AudioCaptureManager() override;

    // Starts recording from the input with the given id, or from the system's default input
    // when the id is absent, empty or not a microphone that is there, handing every read to
    // `listener`; when the default input is no microphone either, from the microphone the
    // system prefers (chooseMicrophone). The recording holds what was captured from `startAt`
    // on (seconds of the monotonic clock; none: from the start), as far as the input has it.
    // While a recording still waits for its end, the new one goes on from the same input,
    // without a sample lost between them or a pause to open the input again. Returns its id;
    // does nothing and returns 0 while a recording without an end is under way. Throws
    // AudioCaptureError, noMicrophone when no input is a microphone.
    RecordingId startCapture(const std::optional<QString> &deviceID = std::nullopt, Listener listener = {},
        std::optional<double> startAt = std::nullopt);
    // Ends recording `id` at `endAt` (seconds of the monotonic clock): returns at once, whatever
    // the capture thread's lag, and `finished` is called on the main thread with the recording
    // once the capture has read as far as that: the audio captured from then on is never its
    // own. Called at once (before this returns) when the input does not stamp its reads, has
    // ended, or the recording has reached its end already. Given again, the earlier end holds and
    // the latest `finished` is called. `nextFollows`: a recording is started right after this
    // call, which goes on from the same input, even where this one ended at once.
    void endCaptureAt(RecordingId id, double endAt, Finished finished, bool nextFollows = false);
    // Tells the capture already where recording `id` ends (as endCaptureAt), so that its listener
    // hears nothing past that; it is handed over by endCaptureAt. Nothing for an input that does
    // not stamp its reads.
    void setCaptureEnd(RecordingId id, double endAt);
    // Ends recording `id` now with what has been read of it: its `finished` is called before this
    // returns, and its audio returned.
    CapturedAudio endCaptureNow(RecordingId id);
    // Ends every recording now with what has been read (each waiting for its end is handed to its
    // `finished` first) and stops the input; returns the audio of the last one, an empty buffer
    // and 0 when not recording. Every chunk has reached onAudioChunk when this returns.
    CapturedAudio stopCapture();
    // How many frames the capture has read for recording `id` so far (none once it has ended):
    // a recording that waits for its end moves on while this grows.
    std::optional<qint64> framesRead(RecordingId id) const;
    // The processor time the capture thread has had and waited for (AudioInput::captureThreadWork).
    std::optional<double> captureWork() const { return m_input->captureThreadWork(); }
    // Gets the input ready so that the next start is quick (only while not recording).
    void prepareEngine();
    // From any thread, at once: the shortcut's press at `pressedAt` (seconds of the monotonic
    // clock), seen before the main thread reads it. Opens the input as the last recording did (or,
    // before the first, as prepareEngine found a recording without a choice would), unless it is
    // open already or there was no microphone to find, so that the recording this
    // press starts, once the main thread comes to it, holds the audio from the press; closed again
    // when the press starts none.
    void openAtPress(double pressedAt);
    // openAtPress, for a thread that may call it after this object has gone.
    std::function<void(double pressedAt)> pressOpener() const;

    // While the input is open for a recording, also one waiting for its end.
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

public:
    // Lets the capture thread reach the manager while it is there.
    struct Gate;
    struct Recording;

private:
    void setCapturing(bool capturing);
    void handleBuffer(const float *samples, qsizetype frameCount, double capturedAt, quint64 generation);
    // Under m_deliveryLock: `frames` frames captured from `at` go to the recordings they fall
    // in, the rest kept for a recording yet to come.
    void routeLocked(const float *samples, qsizetype frames, double at);
    void appendLocked(Recording &recording, const float *samples, qsizetype frames, double at);
    // Under m_deliveryLock: the recording in front has reached its end; the main thread hands
    // it over.
    void reachedEndLocked(const std::shared_ptr<Recording> &recording);
    void keepUnclaimedLocked(const float *samples, qsizetype frames, double at);
    // Under m_deliveryLock: sets its end, cutting off what was read past it; whether it has reached
    // it.
    bool endLocked(const std::shared_ptr<Recording> &recording, double endAt);
    // Under m_deliveryLock: the frames gathered for the next chunk become one, however few.
    void closeChunkLocked();
    void queueChunkLocked(QByteArray data);
    void deliverPending();
    void finishReached();
    CapturedAudio finish(const std::shared_ptr<Recording> &recording, bool stopInput);
    // Under m_inputLock.
    bool startInputLocked(const QString &device, const AudioFormat &format, const std::shared_ptr<Recording> &recording,
        QString *failure);
    void stopInputLocked();
    // Closes the input once no recording needs it, nor (unless `evenForAPress`) a press not yet
    // read by the main thread.
    void stopInputIfDone(bool evenForAPress = false);
    void openedAtPress();
    void inputDevicesChanged();
    void inputEnded(const QString &reason);
    std::shared_ptr<Recording> find(RecordingId id) const;

    std::shared_ptr<AudioInput> m_input;
    Clock &m_clock;
    std::shared_ptr<Gate> m_gate;
    bool m_isCapturing = false;
    bool m_inputEnded = false;
    qint64 m_chunkCount = 0;
    RecordingId m_lastId = 0;
    std::optional<AudioFormat> m_capturedFormat;

    // Held around every start and stop of the input, which a press may open from another thread;
    // taken before m_deliveryLock.
    std::mutex m_inputLock;
    // Shared with the capture thread.
    mutable std::mutex m_deliveryLock;
    bool m_inputOpen = false;
    // Opened at a press, by openAtPress, and not yet taken up by a recording.
    bool m_openedEarly = false;
    double m_openedAt = 0;
    // What the last start chose: the choice it was given, the input and its format.
    QString m_earlyChoice;
    QString m_earlyDevice;
    std::optional<AudioFormat> m_earlyFormat;
    // In the order they began; the first not yet at its end receives the reads.
    std::deque<std::shared_ptr<Recording>> m_recordings;
    // Reads of any other run of the input than the current one are not this recording's.
    quint64 m_generation = 0;
    bool m_stamped = false;
    // Where the reads so far end (NaN: not known).
    double m_nextAt = 0;
    // Read while no recording was waiting for them, the latest kUnclaimedSeconds of them: a
    // recording begun late, by a main thread that was held, takes them from its start.
    AudioRing m_unclaimed;
    std::optional<AudioFormat> m_format;
    QByteArray m_chunk;
    qint64 m_framesRecorded = 0;
    qint64 m_sequenceCounter = 0;
    std::deque<AudioChunk> m_undelivered;
    bool m_deliveryPosted = false;
    bool m_finishPosted = false;
};
