#pragma once

#include "Core/Audio/AudioCaptureError.h"
#include "Core/Audio/AudioChunk.h"
#include "Core/Audio/AudioInputDeviceInfo.h"
#include "Core/Audio/AudioTimeline.h"
#include "Core/Audio/CaptureInput.h"
#include "Foundation/CancelToken.h"
#include "Foundation/Clock.h"
#include "Foundation/ThreadSafety.h"
#include "Platform/AudioInput.h"

#include <QByteArrayView>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Records the microphone for one dictation at a time: chooses the input, opens and closes it
// (CaptureInput), and hands each recording over. The input is read a hundredth of a second at a
// time on its own thread; every read goes at once, on that thread, to the time line
// (AudioTimeline), which cuts it into recordings by their times, hands it to the recording's
// listener (its live recognition) and makes the level meter's chunks. A recording is bounded by
// times, not by when the main thread acts, and it is handed over on the main thread once the
// capture thread has read as far as its end, while the main thread goes on. A recording begun
// while the one before it still waits for its end goes on from the same input. Nothing is
// converted: the services that read the recording resample and mix it. Used from the main thread,
// but for openAtPress, which the thread that watches the shortcut's keys calls at the press itself.
class AudioCaptureManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
public:
    static constexpr qsizetype framesPerChunk = AudioTimeline::framesPerChunk;
    // How far back a recording begun late, by a main thread that was held, finds the audio read
    // since the press (seconds); a press read later than that has lost its start.
    static constexpr double unclaimedSeconds = AudioTimeline::keptSeconds;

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
        // Seconds of its start that the capture no longer had when the recording began (a press read
        // later than the audio kept for it, unclaimedSeconds, which the capture had to let go for
        // want of room): 0 when nothing was lost.
        double lostAtStart = 0;
        // The input ended (the sound server went away) before the capture had read up to the
        // recording's end: what was said after that is not in it.
        bool cutShort = false;
        // Cut short by the sound server going away or no longer answering, not by the input.
        bool cutByServer = false;
    };

    // Names one recording; 0 names none.
    using RecordingId = AudioTimeline::RecordingId;
    // Receives a recording once it has ended, on the main thread.
    using Finished = std::function<void(CapturedAudio)>;

    // Receives every read of the input as it comes, on the capture thread: interleaved 32-bit
    // floats in `format`. It must be quick; the next read waits for it.
    using Listener = AudioTimeline::Listener;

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
    // `endsAtRelease`: the recording ends at the shortcut's release (a press held to talk), which
    // the thread that watches the keys reports (releasedAt) before the main thread reads it: until
    // its end is given it holds nothing read past that release and a bound longer than its tail
    // (AudioTimeline::releaseBoundSeconds), what comes after going on to the next recording or
    // being kept; an end given later than that takes the kept audio back. A recording from
    // `startAt` takes up every press seen ahead (openAtPress) up to then; one without, the first.
    RecordingId startCapture(const std::optional<QString> &deviceID = std::nullopt, Listener listener = {},
        std::optional<double> startAt = std::nullopt, bool endsAtRelease = false);
    // Ends recording `id` at `endAt` (seconds of the monotonic clock): returns at once, whatever
    // the capture thread's lag, and `finished` (when given) is called on the main thread with the
    // recording once the capture has read as far as that: the audio captured from then on is never
    // its own, but goes to the next recording or is kept for one yet to begin. Called at once (before this returns)
    // when the input does not stamp its reads, has ended, or the recording has reached its end already. Given again,
    // the earlier end holds and the latest `finished` is called. `nextFollows`: a recording is started right after this
    // call, which goes on from the same input, even where this one ended at once.
    void endCaptureAt(RecordingId id, double endAt, Finished finished, bool nextFollows = false);
    // Tells the capture already where recording `id` ends (as endCaptureAt), so that its listener
    // hears nothing past that; it is handed over by endCaptureAt. Nothing for an input that does
    // not stamp its reads.
    void setCaptureEnd(RecordingId id, double endAt);
    // Ends recording `id` now with what has been read of it: its `finished` is called before this
    // returns, and its audio returned. `serverStopped`: given up on because the sound server no
    // longer answers, so that, not yet read up to its end, it is cut short by the server.
    CapturedAudio endCaptureNow(RecordingId id, bool serverStopped = false);
    // Ends every recording now with what has been read (each waiting for its end is handed to its
    // `finished` first) and stops the input; returns the audio of the last one, an empty buffer
    // and 0 when not recording. Every chunk still waiting has reached onAudioChunk when this
    // returns.
    CapturedAudio stopCapture();
    // How many frames the capture has read for recording `id` so far (none once it has ended):
    // a recording that waits for its end moves on while this grows.
    std::optional<qint64> framesRead(RecordingId id) const;
    // The input ended (its sound server or microphone went) while it held audio from a press made
    // at `pressedAt` on, not read here yet: a recording from that press records what it kept.
    bool keptAfterItsInputEnded(double pressedAt) const;
    // The processor time the capture thread has had and waited for (AudioInput::captureThreadWork).
    std::optional<double> captureWork() const { return m_input->captureThreadWork(); }
    // Gets the input ready so that the next start is quick (only while not recording).
    void prepareEngine();
    // From any thread, at once: the shortcut's press at `pressedAt` (seconds of the monotonic
    // clock), seen before the main thread reads it. Opens the input as the last recording did (or,
    // before the first, as prepareEngine found a recording without a choice would), unless it is
    // open already or there was no microphone to find, so that the recording this
    // press starts, once the main thread comes to it, holds the audio from the press. Every such
    // press keeps the input open until a recording takes it up (startCapture from it or later);
    // closed again a moment after the main thread has read the presses (pressesReadThrough) when
    // they started no recording. A press never read (the shortcut suspended or changed meanwhile)
    // keeps it open until an event after it is read, or until the press is older than the audio
    // kept for a recording begun late (unclaimedSeconds), which could no longer hold its start;
    // but a wait that comes due late, the main thread held meanwhile, looks again a moment
    // later, by when that thread has read what it held up.
    void openAtPress(double pressedAt) TAVRO_REQUIRES(m_gate->lock);
    // openAtPress, for a thread that may call it after this object has gone.
    std::function<void(double pressedAt)> pressOpener() const;
    // From any thread, at once: the shortcut let go at `releasedAt` (seconds of the monotonic clock),
    // seen before the main thread reads it. A recording that ends at its release holds nothing read
    // past it and its tail while it waits for the main thread to give its end.
    void releasedAt(double releasedAt) TAVRO_REQUIRES(m_gate->lock);
    // releasedAt, for a thread that may call it after this object has gone.
    std::function<void(double releasedAt)> releaseReporter() const;
    // The main thread has read and acted on every shortcut event up to `time` (seconds of the
    // monotonic clock, on the clock of the presses given to openAtPress): a press up to then that
    // has started no recording by now starts none.
    void pressesReadThrough(double time);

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

    // Called on the main thread once per chunk, in sequence order. They only move the level meter:
    // a main thread held still gets the latest AudioTimeline::chunksWaiting of those made meanwhile.
    std::function<void(const AudioChunk &)> onAudioChunk;
    // Called on the main thread when the input devices change while recording, or the system
    // ends the recording; `soundServerStopped` when the sound server went away or stopped
    // answering, as the input found it then. Recording, or what was recorded, stays until the
    // owner stops it.
    std::function<void(bool soundServerStopped)> onInterrupted;

Q_SIGNALS:
    void isCapturingChanged(bool isCapturing);
    void capturedFormatChanged();

public:
    // Lets the capture thread, and the thread that watches the keys, reach the manager while it is
    // there.
    struct Gate
    {
        Mutex lock;
        AudioCaptureManager *manager TAVRO_GUARDED_BY(lock) = nullptr;
    };

private:
    // Main-thread side of a recording on the time line.
    struct Pending
    {
        Finished finished;
        // Its end has been asked for (endCaptureAt), with or without a `finished`.
        bool asked = false;
        // The input ended before the capture read up to its end; by the sound server, where
        // `cutByServer`.
        bool cutShort = false;
        bool cutByServer = false;
        std::chrono::nanoseconds startedMonotonic {};
    };

    void setCapturing(bool capturing);
    // On the capture thread: a read of run `run` of the input.
    void handleBuffer(const float *samples, qsizetype frameCount, double capturedAt, quint64 run)
        TAVRO_REQUIRES(m_gate->lock);
    // Where a thread holds the gate's lock by another path (`gate->lock`, gate->manager being this):
    // tells the analysis that it is this manager's gate's. Does nothing.
    void gateHeld() const TAVRO_ASSERT_CAPABILITY(m_gate->lock) { }
    // Under m_deliveryLock: what the time line has for the main thread (chunks, a recording at its
    // end) is posted to it.
    void postLocked() TAVRO_REQUIRES(m_deliveryLock);
    void deliverPending();
    void finishReached();
    CapturedAudio finish(RecordingId id, bool stopInput);
    // Under m_inputLock: a new run of the input, for `id` (0: opened at a press).
    bool startInputLocked(const QString &device, const AudioFormat &format, RecordingId id, Listener listener,
        std::optional<double> startAt, bool endsAtRelease, QString *failure) TAVRO_REQUIRES(m_inputLock);
    void stopInputLocked() TAVRO_REQUIRES(m_inputLock);
    // Closes the input once no recording needs it, nor (unless `evenForAPress`) a press not yet
    // read by the main thread.
    void stopInputIfDone(bool evenForAPress = false);
    // On the main thread, whenever a press that keeps the input open may have become unclaimed:
    // arms the wait for its recording, or lets it go.
    void reviewOpenedAtPress() { reviewPresses(false, false); }
    // `fromWait`: the wait below came due; only it lets a press never read go, and not when it came
    // due well after its time (`wokeLate`, this thread held meanwhile): then none is let go yet, but
    // looked at again a moment later.
    void reviewPresses(bool fromWait, bool wokeLate);
    // Waits on the clock until `dueAt` (seconds of the monotonic clock), then reviews the presses.
    static QCoro::Task<> waitForPresses(QPointer<AudioCaptureManager> self, Clock *clock,
        std::chrono::milliseconds wait, double dueAt, CancelToken token);
    // The presses made at `presses` started no recording: the input closes (logging `why`) unless
    // a recording or another press still needs it; one still in use by a recording waiting for its
    // end closes with that recording.
    void closeUnclaimed(const std::vector<double> &presses, const char *why);
    void inputDevicesChanged();
    void inputEnded(const QString &reason, bool soundServerStopped);
    // Whether the ring holds audio from `pressedAt` on.
    bool keptFromLocked(double pressedAt) const TAVRO_REQUIRES(m_deliveryLock);
    // Recording `id` has begun from what an ended input kept: cut short unless it has all of it.
    void takeUpEndedInput(RecordingId id);
    bool onTimeline(RecordingId id) const;

    std::shared_ptr<AudioInput> m_input;
    Clock &m_clock;
    std::shared_ptr<Gate> m_gate;
    bool m_isCapturing = false;
    // The input last ended because the sound server went away or stopped answering.
    bool m_inputEndedByServer = false;
    qint64 m_chunkCount = 0;
    RecordingId m_lastId = 0;
    std::optional<AudioFormat> m_capturedFormat;
    std::map<RecordingId, Pending> m_pending;
    // The main thread's side of the presses that keep the input open: how far it has read the
    // shortcut's events, when (on the clock) it first found each press read, and the wait for the
    // next of them to come due (a press read that started no recording, or one never read grown
    // too old), with when it is due.
    std::optional<double> m_pressesReadThrough;
    std::map<double, double> m_pressesFoundRead;
    std::unique_ptr<CancelSource> m_pressWait;
    std::optional<double> m_pressWaitDue;

    // The locks, always taken in this order, each only with those before it held or none (the
    // compiler checks the order, and what each guards, from the annotations):
    // 1. Gate::lock: held by the capture thread for each read it hands over and by the thread that
    //    watches the keys for a whole press (openAtPress), and by the destructor to let them go.
    // 2. m_inputLock: held around every start and stop of the input, on the main thread or, for a
    //    press, on the thread that watches the keys.
    // 3. m_deliveryLock: guards the time line and the input's state, shared with the capture
    //    thread.
    // The input is started and stopped without m_deliveryLock held. A read takes Gate::lock and
    // m_deliveryLock, so the input holds no lock of its own while a read is in its handler (a press
    // starts it with Gate::lock held), and AudioInput::stop never waits for a read under way.
    Mutex m_inputLock TAVRO_ACQUIRED_AFTER(m_gate->lock);
    mutable Mutex m_deliveryLock TAVRO_ACQUIRED_AFTER(m_inputLock);
    // Opened and closed under m_inputLock; its runs and presses kept under m_deliveryLock.
    CaptureDevice m_device TAVRO_GUARDED_BY(m_inputLock);
    CaptureInput m_capture TAVRO_GUARDED_BY(m_deliveryLock);
    AudioTimeline m_timeline TAVRO_GUARDED_BY(m_deliveryLock);
    bool m_deliveryPosted TAVRO_GUARDED_BY(m_deliveryLock) = false;
    bool m_finishPosted TAVRO_GUARDED_BY(m_deliveryLock) = false;
};
