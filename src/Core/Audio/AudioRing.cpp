#include "Core/Audio/AudioRing.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

AudioRing &AudioRing::operator=(AudioRing &&other) noexcept
{
    m_samples = std::move(other.m_samples);
    m_capacity = std::exchange(other.m_capacity, 0);
    m_channels = other.m_channels;
    m_rate = other.m_rate;
    m_start = std::exchange(other.m_start, 0);
    m_size = std::exchange(other.m_size, 0);
    m_firstAt = other.m_firstAt;
    return *this;
}

void AudioRing::allocate(qsizetype capacity, int channels, double rate)
{
    // Left unset: pages never written are never taken from the system. Without the room, nothing
    // is kept.
    m_samples.reset(new (std::nothrow) float[size_t(capacity) * size_t(channels)]);
    m_capacity = m_samples ? capacity : 0;
    m_channels = channels;
    m_rate = rate;
    m_start = 0;
    m_size = 0;
}

void AudioRing::release()
{
    m_samples.reset();
    m_capacity = 0;
    m_start = 0;
    m_size = 0;
}

void AudioRing::copyIn(qsizetype position, const float *samples, qsizetype frames)
{
    const qsizetype first = std::min(frames, m_capacity - position);
    std::memcpy(m_samples.get() + position * m_channels, samples, size_t(first * m_channels) * sizeof(float));
    if (frames > first)
        std::memcpy(
            m_samples.get(), samples + first * m_channels, size_t((frames - first) * m_channels) * sizeof(float));
}

void AudioRing::append(const float *samples, qsizetype frames, double at)
{
    if (m_capacity <= 0 || frames <= 0)
        return;
    if (m_size == 0)
        m_firstAt = at;
    // More than it can hold: only the latest.
    if (frames > m_capacity) {
        const qsizetype skipped = frames - m_capacity;
        samples += skipped * m_channels;
        m_start = (m_start + m_size + skipped) % m_capacity;
        m_firstAt = at + double(skipped) / m_rate;
        m_size = 0;
        frames = m_capacity;
    }
    copyIn((m_start + m_size) % m_capacity, samples, frames);
    const qsizetype dropped = std::max<qsizetype>(0, m_size + frames - m_capacity);
    m_start = (m_start + dropped) % m_capacity;
    m_size += frames - dropped;
    m_firstAt += double(dropped) / m_rate;
}

void AudioRing::prepend(const float *samples, qsizetype frames, double at)
{
    if (m_capacity <= 0 || frames <= 0)
        return;
    const qsizetype fit = std::min(frames, m_capacity - m_size);
    const qsizetype skipped = frames - fit;
    m_start = (m_start - fit + m_capacity) % m_capacity;
    copyIn(m_start, samples + skipped * m_channels, fit);
    m_size += fit;
    m_firstAt = at + double(skipped) / m_rate;
}

void AudioRing::read(const std::function<void(const float *samples, qsizetype frames, double at)> &piece) const
{
    if (m_size == 0)
        return;
    const qsizetype first = std::min(m_size, m_capacity - m_start);
    piece(m_samples.get() + m_start * m_channels, first, m_firstAt);
    if (m_size > first)
        piece(m_samples.get(), m_size - first, m_firstAt + double(first) / m_rate);
}
