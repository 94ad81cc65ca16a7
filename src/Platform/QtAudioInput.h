#pragma once

#include "Platform/AudioInput.h"

#include <QMediaDevices>
#include <QThread>
#include <QTimer>

class QtAudioCaptureWorker;

// Records through Qt Multimedia (PulseAudio or PipeWire). The source runs on a thread of its
// own, so a busy main thread never delays or drops audio. Device changes are watched through
// QMediaDevices and, because Qt 6.4 does not always report them, by comparing the device list
// every half second while recording.
class QtAudioInput final : public AudioInput
{
    Q_OBJECT
public:
    QtAudioInput();
    ~QtAudioInput() override;

    QList<Device> devices() const override;
    QString defaultDeviceId() const override;
    AudioFormat inputFormat(const QString &deviceId) const override;
    bool start(const QString &deviceId, const AudioFormat &format, qsizetype framesPerBuffer, BufferHandler handler,
        QString *error) override;
    void stop() override;
    void prepare() override;

private:
    void ensureThread();
    QString deviceSignature() const;
    void checkDevices();

    QMediaDevices m_mediaDevices;
    QThread m_thread;
    QtAudioCaptureWorker *m_worker = nullptr;
    QTimer m_poll;
    QString m_signature;
};
