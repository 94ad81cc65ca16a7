#pragma once

#include "Platform/AudioInput.h"

#include <QStringList>

#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

// An input that records nothing by itself: a test chooses its devices and format, and hands
// over buffers with deliver() (from any thread, as a capture thread would), stamped with the time
// their audio was captured when the test says the input stamps its reads.
class FakeAudioInput final : public AudioInput
{
    Q_OBJECT
public:
    QList<Device> deviceList { { u"mic-builtin"_qs, u"Built-in Microphone"_qs, false },
        { u"speakers.monitor"_qs, u"Monitor of Speakers"_qs, true }, { u"usb-mic"_qs, u"USB Microphone"_qs, false } };
    QString defaultId = u"mic-builtin"_qs;
    AudioFormat format { 48000, 1 };
    // When set, start fails with this reason.
    QString startFailure;
    // Whether its reads carry the time they were captured.
    bool stamps = false;

    QList<Device> devices() const override { return deviceList; }
    QString defaultDeviceId() const override { return defaultId; }
    AudioFormat inputFormat(const QString &) const override { return format; }
    bool start(const QString &deviceId, const AudioFormat &format, qsizetype framesPerBuffer, BufferHandler handler,
        QString *error) override;
    void stop() override;
    void prepare() override { ++prepareCount; }
    bool stampsCaptureTimes() const override { return stamps; }

    // Hands one buffer of interleaved samples, captured from `capturedAt` (seconds of the
    // monotonic clock), to the running capture (dropped when none runs).
    void deliver(const std::vector<float> &samples, double capturedAt = std::nan(""));
    void announceDeviceChange() { Q_EMIT devicesChanged(); }
    // As the sound server (or the input) going away: the running capture ends without a stop.
    void endBySystem(const QString &reason, bool soundServerStopped = false)
    {
        Q_EMIT interrupted(reason, soundServerStopped);
    }

    bool isRunning() const;
    // The device id of every start, in order (empty for the default input).
    QStringList startedDevices;
    qsizetype framesPerBuffer = 0;
    int prepareCount = 0;
    int stopCount = 0;

private:
    mutable std::mutex m_lock;
    BufferHandler m_handler;
    int m_channels = 1;
};
