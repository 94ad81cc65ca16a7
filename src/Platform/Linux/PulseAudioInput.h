#pragma once

#include "Foundation/ThreadSafety.h"
#include "Platform/AudioInput.h"

#include <memory>

namespace PulseAudio {
class StateWatch;
} // namespace PulseAudio

// Records from the sound server (PulseAudio or PipeWire) on a thread of its own, one per
// recording, so a busy main thread never delays or drops audio; each read carries the time its
// first sample was captured, as the server's timing tells it, so that a recording can be cut
// where the user's own press and release fell however late the reads come. Nothing the main
// thread calls waits for the capture thread: a stop returns at once, and the thread ends, its
// stream closed, as soon as it next runs. Everything it says of the inputs comes from what the
// server last told the process's connection, so no call waits for the server. It records only
// from a microphone: the monitor of an output is refused, whether chosen or the default. A
// change of the inputs while recording is reported as the server tells it, and a recording the
// server ends (it stopped, the source went away) or leaves without audio (it stopped answering:
// held still, or hung) is reported as interrupted, after everything it had captured was handed
// over. Start and stop may also be called on another thread, one call at a
// time: the shortcut's press opens the microphone before the main thread reads it.
class PulseAudioInput final : public AudioInput
{
    Q_OBJECT
public:
    PulseAudioInput();
    ~PulseAudioInput() override;

    QList<Device> devices() const override;
    QString defaultDeviceId() const override;
    AudioFormat inputFormat(const QString &deviceId) const override;
    bool start(const QString &deviceId, const AudioFormat &format, qsizetype framesPerBuffer, BufferHandler handler,
        QString *error) override;
    void stop() override;
    bool stampsCaptureTimes() const override { return true; }
    std::optional<double> captureThreadWork() const override;
    bool waitForDevices(std::chrono::milliseconds timeout) override;

    // The state a capture thread shares with the input.
    struct Capture;
    // Lets a capture thread reach the input while it is there.
    struct Gate;

private:
    QString deviceSignature() const;
    void checkDevices();

    // Start and stop may be called on another thread than the input's (never two at once).
    mutable Mutex m_captureLock;
    std::shared_ptr<Capture> m_capture TAVRO_GUARDED_BY(m_captureLock);
    std::shared_ptr<Gate> m_gate;
    std::unique_ptr<PulseAudio::StateWatch> m_watch;
    bool m_watching = false;
    QString m_signature;
};
