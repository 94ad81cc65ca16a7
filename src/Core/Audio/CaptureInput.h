#pragma once

#include "Foundation/AudioFormat.h"
#include "Platform/AudioInput.h"

#include <QString>

#include <memory>
#include <optional>

// The life of the capture's input: opened for a recording, or early, at a press, before the main
// thread reads it, and closed. Each opening is a run of its own, numbered, so that a read of a run
// that has ended is told from the reads of the current one. Remembers what the last recording
// opened (its choice, the input and its format), which a press opens again. Not thread-safe by
// itself: AudioCaptureManager, its owner, holds its input lock around start and stop, which a
// press calls from the thread that watches the shortcut's keys, and its delivery lock around
// everything else (the order of the locks is written there).
class CaptureInput
{
public:
    explicit CaptureInput(std::shared_ptr<AudioInput> input)
        : m_input(std::move(input))
    { }

    AudioInput &device() const { return *m_input; }

    // Under the delivery lock. A new run begins, `early` when opened at a press and not yet taken
    // up by a recording: returns its number, which its reads carry.
    quint64 beginRun(bool early, double openedAt = 0);
    // Under the delivery lock. The run ends, also one that failed to start: reads still under way
    // are none of the current run's. Whether it was open.
    bool endRun();
    // Under the input lock, once its run has begun: opens `device` (empty: the system's default) in
    // `format`, a hundredth of a second a read.
    bool start(const QString &device, const AudioFormat &format, AudioInput::BufferHandler reads, QString *failure);
    // Under the input lock, once its run has ended.
    void stop() { m_input->stop(); }

    // The rest under the delivery lock.
    bool isOpen() const { return m_open; }
    quint64 run() const { return m_run; }
    // Opened at a press, and not yet taken up by a recording; when, and when the latest press that
    // keeps it open was made (seconds of the monotonic clock).
    bool isOpenedEarly() const { return m_openedEarly; }
    double openedAt() const { return m_openedAt; }
    double pressedAt() const { return m_pressedAt; }
    void setOpenedEarly(bool early, double openedAt = 0, double pressedAt = 0);
    // What a recording opened last, or, before the first, what one without a choice would.
    void remember(const QString &choice, const QString &device, const AudioFormat &format);
    const QString &lastChoice() const { return m_lastChoice; }
    const QString &lastDevice() const { return m_lastDevice; }
    const std::optional<AudioFormat> &lastFormat() const { return m_lastFormat; }

private:
    std::shared_ptr<AudioInput> m_input;
    bool m_open = false;
    quint64 m_run = 0;
    bool m_openedEarly = false;
    double m_openedAt = 0;
    double m_pressedAt = 0;
    QString m_lastChoice;
    QString m_lastDevice;
    std::optional<AudioFormat> m_lastFormat;
};
