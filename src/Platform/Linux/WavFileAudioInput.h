#pragma once

#include "Platform/AudioInput.h"
#include "Platform/WavFile.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// A WAV file standing in for the microphone, for tests and demonstrations. It is the only
// device; a capture plays the file at its own pace, buffer by buffer, and then silence, as a
// microphone in a quiet room would.
class WavFileAudioInput final : public AudioInput
{
    Q_OBJECT
public:
    explicit WavFileAudioInput(QString path);
    ~WavFileAudioInput() override;

    QList<Device> devices() const override;
    QString defaultDeviceId() const override { return m_path; }
    AudioFormat inputFormat(const QString &deviceId) const override;
    bool start(const QString &deviceId, const AudioFormat &format, qsizetype framesPerBuffer, BufferHandler handler,
        QString *error) override;
    void stop() override;

private:
    const std::optional<WavAudio> &audio() const;
    void run(qsizetype framesPerBuffer, BufferHandler handler);

    QString m_path;
    mutable std::optional<std::optional<WavAudio>> m_audio;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
};
