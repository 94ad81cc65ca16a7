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
    // The handler runs without the input's lock, as on a real input's capture thread: the handler
    // takes the capture's lock, which a start on another thread holds while it starts this input,
    // so holding both here could deadlock. As with a real input, a read under way may still reach
    // the handler once after stop returns.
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
