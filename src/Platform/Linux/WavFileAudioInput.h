#pragma once

#include "Platform/AudioInput.h"
#include "Platform/WavFile.h"

#include <memory>
#include <optional>

// A WAV file standing in for the microphone, for tests and demonstrations. It is the only
// device; a capture plays the file at its own pace, buffer by buffer, and then silence, as a
// microphone in a quiet room would, each buffer stamped with the time it was "captured". It
// runs on a thread of its own per capture, which a stop only tells to end.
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
    bool stampsCaptureTimes() const override { return true; }

    // What one capture's thread shares with the input.
    struct Run;

private:
    const std::optional<WavAudio> &audio() const;

    QString m_path;
    mutable std::optional<std::optional<WavAudio>> m_audio;
    std::shared_ptr<Run> m_run;
};
