#include "support/FakeAudioInput.h"

bool FakeAudioInput::start(
    const QString &deviceId, const AudioFormat &startFormat, qsizetype frames, BufferHandler handler, QString *error)
{
    startedDevices.append(deviceId);
    if (!startFailure.isEmpty()) {
        if (error)
            *error = startFailure;
        return false;
    }
    std::lock_guard lock(m_lock);
    framesPerBuffer = frames;
    m_channels = startFormat.channelCount;
    m_handler = std::move(handler);
    return true;
}

void FakeAudioInput::stop()
{
    ++stopCount;
    std::lock_guard lock(m_lock);
    m_handler = nullptr;
}

bool FakeAudioInput::isRunning() const
{
    std::lock_guard lock(m_lock);
    return m_handler != nullptr;
}

void FakeAudioInput::deliver(const std::vector<float> &samples, double capturedAt)
{
    // Not held while the handler runs, as a real input's lock is not: the handler takes the
    // capture's own locks, which a start from another thread holds while it takes this one.
    BufferHandler handler;
    int channels = 1;
    {
        std::lock_guard lock(m_lock);
        handler = m_handler;
        channels = m_channels;
    }
    if (handler)
        handler(samples.data(), qsizetype(samples.size()) / channels, capturedAt);
}
