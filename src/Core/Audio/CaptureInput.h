#pragma once

#include "Foundation/AudioFormat.h"
#include "Platform/AudioInput.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Opens and closes the capture's input. Not thread-safe by itself: AudioCaptureManager, its owner,
// holds its input lock around both, which a press calls from the thread that watches the shortcut's
// keys.
class CaptureDevice
{
public:
    explicit CaptureDevice(std::shared_ptr<AudioInput> input)
        : m_input(std::move(input))
    { }

    // Once its run has begun (CaptureInput): opens `device` (empty: the system's default) in
    // `format`, a hundredth of a second a read.
    bool start(const QString &device, const AudioFormat &format, AudioInput::BufferHandler reads, QString *failure);
    // Once its run has ended.
    void stop() { m_input->stop(); }

private:
    std::shared_ptr<AudioInput> m_input;
};

// The life of the capture's input: opened for a recording, or early, at a press, before the main
// thread reads it, and closed (CaptureDevice). Each opening is a run of its own, numbered, so that
// a read of a run that has ended is told from the reads of the current one. Remembers what the last
// recording opened (its choice, the input and its format), which a press opens again. Not
// thread-safe by itself: AudioCaptureManager, its owner, holds its delivery lock around it (the
// order of the locks is written there).
class CaptureInput
{
public:
    // Under the delivery lock. A new run begins, `early` when opened at a press and not yet taken
    // up by a recording: returns its number, which its reads carry. The presses that keep the
    // input open stay.
    quint64 beginRun(bool early, double openedAt = 0);
    // Under the delivery lock. The run ends, also one that failed to start: reads still under way
    // are none of the current run's, and no press keeps it. Whether it was open.
    bool endRun();

    bool isOpen() const { return m_open; }
    quint64 run() const { return m_run; }
    // The run was opened at a press, and no recording has taken it up yet; when it was opened
    // (seconds of the monotonic clock).
    bool isOpenedEarly() const { return m_openedEarly; }
    double openedAt() const { return m_openedAt; }
    // A recording takes the run up: whether it was opened at a press and not taken up before.
    bool takeUp() { return std::exchange(m_openedEarly, false); }
    // The presses seen on the thread that watches the keys that no recording has taken up yet
    // (seconds of the monotonic clock, in the order they were made): each keeps the input open
    // until a recording takes it up, or the main thread has read it and started none.
    const std::vector<double> &presses() const { return m_presses; }
    bool hasUnclaimedPress() const { return !m_presses.empty(); }
    void addPress(double pressedAt);
    // A recording from `startAt` takes up the presses made up to then.
    void claimThrough(double startAt);
    // The press made at `pressedAt` started no recording.
    void dropPress(double pressedAt);
    // Only these presses keep the input open.
    void setPresses(std::vector<double> presses) { m_presses = std::move(presses); }
    // What a recording opened last, or, before the first, what one without a choice would.
    void remember(const QString &choice, const QString &device, const AudioFormat &format);
    const QString &lastChoice() const { return m_lastChoice; }
    const QString &lastDevice() const { return m_lastDevice; }
    const std::optional<AudioFormat> &lastFormat() const { return m_lastFormat; }

private:
    bool m_open = false;
    quint64 m_run = 0;
    bool m_openedEarly = false;
    double m_openedAt = 0;
    std::vector<double> m_presses;
    QString m_lastChoice;
    QString m_lastDevice;
    std::optional<AudioFormat> m_lastFormat;
};
