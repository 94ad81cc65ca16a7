#pragma once

#include "Platform/AudioInput.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace PulseAudio {
class RecordStream;
class StateWatch;
} // namespace PulseAudio

// Records from the sound server (PulseAudio or PipeWire) on a thread of its own, so a busy
// main thread never delays or drops audio. Everything it says of the inputs comes from what the
// server last told the process's connection, so no call waits for the server. It records only
// from a microphone: the monitor of an output is refused, whether chosen or the default. A
// change of the inputs while recording is reported as the server tells it, and a recording the
// server ends (it stopped, the source went away) is reported as interrupted with what it had
// captured handed over.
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
    bool waitForDevices(std::chrono::milliseconds timeout) override;

private:
    QString deviceSignature() const;
    void checkDevices();
    // Waits for the capture thread to end, connection closed.
    void joinThread();

    std::thread m_thread;
    std::atomic<bool> m_stopping = false;
    // Set by the capture thread once its last buffer is handed over; the connection is closed
    // after that, while the owner already goes on.
    std::mutex m_handOverLock;
    std::condition_variable m_handedOver;
    bool m_lastBufferDelivered = false;
    // Interrupted at a stop, so that a server that stopped answering does not hold the stop up.
    std::shared_ptr<PulseAudio::RecordStream> m_stream;
    std::unique_ptr<PulseAudio::StateWatch> m_watch;
    bool m_watching = false;
    QString m_signature;
};
