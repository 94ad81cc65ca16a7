#pragma once

#include "Foundation/AudioFormat.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The input side of the sound system, as capture needs it. The Linux implementation records
// from the sound server (PulseAudio or PipeWire); the environment variable TAVRO_MICROPHONE_WAV
// makes a WAV file stand in for the microphone (tests and demos); tests of the capture logic
// use an in-memory double.
class AudioInput : public QObject
{
    Q_OBJECT
public:
    struct Device
    {
        QString id;
        QString name;
        // A monitor replays what an output plays; it is not a microphone.
        bool isMonitor = false;
        // How much the system prefers this input over others; the higher, the more.
        int priority = 0;
    };

    // Receives each buffer on the capture thread: `frameCount` frames of interleaved floats, the
    // first of which was captured at `capturedAt` (seconds of the monotonic clock; NaN from an
    // input that cannot tell). A buffer read late, by a capture thread kept from the processor,
    // still carries the time its audio was captured.
    using BufferHandler = std::function<void(const float *samples, qsizetype frameCount, double capturedAt)>;

    using QObject::QObject;

    // Every input the system offers, in the order the system added them.
    virtual QList<Device> devices() const = 0;
    // The input a capture without a choice records from; empty when there is none.
    virtual QString defaultDeviceId() const = 0;
    // What a capture from `deviceId` (empty: the default input) delivers: one channel at the
    // device's own rate where the device allows it. A sample rate of 0 when there is no device.
    virtual AudioFormat inputFormat(const QString &deviceId) const = 0;
    // Starts delivering buffers of exactly `framesPerBuffer` frames in `format`. False, with the
    // reason in `error`, when the input could not be started.
    virtual bool start(const QString &deviceId, const AudioFormat &format, qsizetype framesPerBuffer,
        BufferHandler handler, QString *error)
        = 0;
    // Stops, returning at once, however far behind the capture thread is: what it has not read yet
    // is not handed over. A read under way may still reach the handler once after this returns, and
    // then none does.
    virtual void stop() = 0;
    // Gets ready so that the next start is quick.
    virtual void prepare() { }
    // Whether every buffer carries the time its audio was captured, so that a recording can be
    // cut at a given time however late its buffers come.
    virtual bool stampsCaptureTimes() const { return false; }
    // The seconds of processor time the running capture's thread has had and has waited for (and
    // the waits for a processor of a thread it waits on for its audio), none when that cannot be
    // told: one that reads nothing while this does not grow is not kept from the processor but
    // waits for a system that sends nothing.
    virtual std::optional<double> captureThreadWork() const { return std::nullopt; }
    // Waits up to `timeout` for the system's first word on which inputs there are, while it has
    // not given it yet (the sound server still being reached at launch, on a busy machine). True
    // once it has, or when there is nothing to wait for.
    virtual bool waitForDevices(std::chrono::milliseconds timeout)
    {
        Q_UNUSED(timeout);
        return true;
    }

    // The process's input: the WAV file named by TAVRO_MICROPHONE_WAV, else the sound server.
    static std::shared_ptr<AudioInput> system();

Q_SIGNALS:
    // The input devices, or the default input, changed.
    void devicesChanged();
    // The system ended a recording that was not stopped: the sound server went away or stopped
    // answering (`soundServerStopped`), or the input did. Everything recorded until then has
    // reached the handler, and nothing follows.
    void interrupted(const QString &reason, bool soundServerStopped);
};
