#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <utility>

// The latest stretch of a stream of interleaved 32-bit float frames, up to a fixed length: what
// comes past it pushes out the oldest. Its room is taken once, and a write costs what it writes:
// nothing kept is moved. The system gives the room's memory only as it is first written. Not
// thread-safe: its owner's lock guards it.
class AudioRing
{
public:
    AudioRing() = default;
    // The one moved from is left empty, without room.
    AudioRing(AudioRing &&other) noexcept { *this = std::move(other); }
    AudioRing &operator=(AudioRing &&other) noexcept;

    // Room for `capacity` frames of `channels` samples at `rate` frames a second, empty.
    void allocate(qsizetype capacity, int channels, double rate);
    // Empty, and its room given back.
    void release();
    void clear() { m_size = 0; }
    bool isEmpty() const { return m_size == 0; }
    qsizetype frames() const { return m_size; }
    // When its first frame was captured (seconds of the monotonic clock).
    double firstAt() const { return m_firstAt; }

    // `frames` frames captured from `at`, after those it holds.
    void append(const float *samples, qsizetype frames, double at);
    // `frames` frames captured from `at`, which end where those it holds begin: they go before
    // them, the earliest of them dropped when they do not all fit.
    void prepend(const float *samples, qsizetype frames, double at);
    // Hands over what it holds, oldest first, in at most two pieces (where it wraps round).
    void read(const std::function<void(const float *samples, qsizetype frames, double at)> &piece) const;

private:
    void copyIn(qsizetype position, const float *samples, qsizetype frames);

    std::unique_ptr<float[]> m_samples;
    qsizetype m_capacity = 0;
    int m_channels = 0;
    double m_rate = 0;
    // Where its first frame lies in the room, and how many it holds.
    qsizetype m_start = 0;
    qsizetype m_size = 0;
    double m_firstAt = 0;
};
