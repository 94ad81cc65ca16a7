#pragma once

#include "Platform/AudioInput.h"

#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Records from the sound server (PulseAudio or PipeWire) on a thread of its own, so a busy
// main thread never delays or drops audio. Every capture opens a connection of its own, so a
// server that started late or came back is found by the next capture. The device list is
// compared every half second while recording, and a recording the server ends (it stopped,
// the source went away) is reported as interrupted with what it had captured handed over.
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
    QTimer m_poll;
    QString m_signature;
};
