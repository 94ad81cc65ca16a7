/*
 * Keeps interleaved float frames in one fixed block, used circularly. The samples' place is given
 * by m_start, while m_times supplies the frame count and capture times, so each change to the
 * contents has to keep the two in step. Writes go through copyIn, which splits them at the end of
 * the block. A consumer can alternate front and handOverFront to drain the ring piece by piece;
 * allocate must come before any write that is to be kept.
 */
#include "Core/Audio/AudioRing.h"

#include "Platform/MemoryRelease.h"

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
    m_times = std::exchange(other.m_times, FrameTimes());
    m_overflowedTo = std::exchange(other.m_overflowedTo, std::nullopt);
    return *this;
}

void AudioRing::allocate(qsizetype capacity, int channels, double rate)
{
    // Left unset: pages never written are never taken from the system. Without the room, nothing
    // is kept.
    m_samples.reset(new (std::nothrow) float[size_t(capacity) * size_t(channels)]);
    // A capacity of 0 turns append and prepend into no-ops, so the ring stays empty and the modulo
    // by m_capacity is not reached.
    m_capacity = m_samples ? capacity : 0;
    m_channels = channels;
    m_rate = rate;
    m_start = 0;
    m_times.reset(rate);
    m_overflowedTo.reset();
}

// Channels and rate stay as they were, but writes are ignored until the next allocate.
void AudioRing::release()
{
    m_samples.reset();
    m_capacity = 0;
    clear();
}

void AudioRing::clear()
{
    m_start = 0;
    m_times.dropFront(m_times.frames());
    m_overflowedTo.reset();
}

// Needs position within the room and frames no greater than m_capacity; updating m_times is left
// to the caller. With room for 10, writing 4 frames at position 9 puts one in slot 9 and three in
// slots 0 to 2.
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
    // More than it can hold: only the latest.
    if (frames > m_capacity) {
        // The stamp moves along with the pointer: 14 frames into room for 10 at 10 frames a second
        // skip 4, so `at` grows by 0.4 s.
        const qsizetype skipped = frames - m_capacity;
        samples += skipped * m_channels;
        at += double(skipped) / m_rate;
        frames = m_capacity;
        const bool had = !isEmpty();
        clear();
        copyIn(m_start, samples, frames);
        m_times.append(frames, at);
        if (had || skipped > 0)
            m_overflowedTo = at;
        return;
    }
    // Dropping comes before writing so that m_times never counts more frames than the room has: 8
    // held of 10 and 5 arriving drop 3.
    const qsizetype dropped = std::max<qsizetype>(0, this->frames() + frames - m_capacity);
    if (dropped > 0)
        dropFront(dropped);
    copyIn(isEmpty() ? m_start : positionOf(m_times.end()), samples, frames);
    m_times.append(frames, at);
    // Read only after the new frames are stamped, since they may have replaced everything held.
    if (dropped > 0)
        m_overflowedTo = firstAt();
}

void AudioRing::prepend(const float *samples, qsizetype frames, double at)
{
    if (m_capacity <= 0 || frames <= 0)
        return;
    const qsizetype fit = std::min(frames, m_capacity - this->frames());
    const qsizetype skipped = frames - fit;
    if (fit <= 0)
        return;
    // Steps back round the room, adding m_capacity to keep the result from going negative: start
    // 2, 5 frames, room for 10 gives 7, filling slots 7 to 9, then 0 and 1.
    m_start = (m_start - fit + m_capacity) % m_capacity;
    copyIn(m_start, samples + skipped * m_channels, fit);
    m_times.prepend(fit, at + double(skipped) / m_rate);
}

void AudioRing::dropFront(qsizetype frames)
{
    frames = std::min(frames, this->frames());
    if (frames <= 0)
        return;
    // Must precede the m_start update, because isEmpty answers from m_times.
    m_times.dropFront(frames);
    m_start = isEmpty() ? 0 : (m_start + frames) % m_capacity;
}

void AudioRing::read(const std::function<void(const float *samples, qsizetype frames, double at)> &piece) const
{
    m_times.pieces(m_times.begin(), m_times.end(), [&](qint64 first, qint64 count, double at) {
        const qsizetype position = positionOf(first);
        const qsizetype before = std::min(qsizetype(count), m_capacity - position);
        piece(m_samples.get() + position * m_channels, before, at);
        if (count > before)
            piece(m_samples.get(), qsizetype(count) - before, at + double(before) / m_rate);
    });
}

std::optional<AudioRing::Stretch> AudioRing::front(qsizetype most) const
{
    if (isEmpty() || most <= 0)
        return std::nullopt;
    std::optional<Stretch> first;
    m_times.pieces(m_times.begin(), m_times.begin() + std::min<qint64>(most, m_times.frames()),
        [&](qint64 from, qint64 count, double at) {
            // Later pieces are ignored, so the result can be shorter than `most` even when more is
            // held; callers loop for the rest.
            if (first)
                return;
            const qsizetype position = positionOf(from);
            first = Stretch { m_samples.get() + position * m_channels,
                std::min(qsizetype(count), m_capacity - position), at };
        });
    return first;
}

void AudioRing::handOverFront(qsizetype frames)
{
    frames = std::min(frames, this->frames());
    if (frames <= 0)
        return;
    // Positions are worked out before dropFront moves m_start, or the pages released would be
    // those of frames still held.
    const qsizetype position = positionOf(m_times.begin());
    const qsizetype first = std::min(frames, m_capacity - position);
    releasePages(m_samples.get() + position * m_channels, size_t(first * m_channels) * sizeof(float));
    if (frames > first)
        releasePages(m_samples.get(), size_t((frames - first) * m_channels) * sizeof(float));
    dropFront(frames);
}
