#pragma once

#include "Core/Audio/FrameTimes.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The latest stretch of a stream of interleaved 32-bit float frames, up to a fixed length: what
// comes past it pushes out the oldest. Its room is taken once, and a write costs what it writes:
// nothing kept is moved. The system gives the room's memory only as it is first written. Keeps
// when each frame was captured, jumps in the stamps included. Not thread-safe: its owner's lock
// guards it.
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
    void clear();
    bool isEmpty() const { return m_times.isEmpty(); }
    qsizetype frames() const { return qsizetype(m_times.frames()); }
    // When its first frame was captured (seconds of the monotonic clock).
    double firstAt() const { return m_times.timeOf(m_times.begin()); }
    // When the oldest frame it still holds was captured after it pushed out older ones for want of
    // room, since it was last empty; none when it has pushed out nothing.
    std::optional<double> overflowedTo() const { return m_overflowedTo; }
    // How many of the first frames it holds were captured before `time`.
    qsizetype framesBefore(double time) const { return qsizetype(m_times.frameAt(time) - m_times.begin()); }

    // `frames` frames captured from `at`, after those it holds.
    void append(const float *samples, qsizetype frames, double at);
    // `frames` frames captured from `at`, which end where those it holds begin: they go before
    // them, the earliest of them dropped when they do not all fit.
    void prepend(const float *samples, qsizetype frames, double at);
    // Hands over what it holds, oldest first, in pieces each captured without a jump in its
    // stamps (and split where the room wraps round).
    void read(const std::function<void(const float *samples, qsizetype frames, double at)> &piece) const;
    struct Stretch
    {
        const float *samples = nullptr;
        qsizetype frames = 0;
        double at = 0;
    };
    // The first of the frames it holds, at most `most` of them, captured without a jump in their
    // stamps and in one piece of the room; none when it is empty.
    std::optional<Stretch> front(qsizetype most) const;
    // The first `frames` frames it holds go.
    void dropFront(qsizetype frames);
    // The first `frames` frames it holds go, handed on elsewhere: the room they alone took goes
    // back to the system until it is written again, so that minutes of audio handed on are not
    // held twice while the rest is.
    void handOverFront(qsizetype frames);

private:
    void copyIn(qsizetype position, const float *samples, qsizetype frames);
    // Where frame `frame` (numbered as m_times does) lies in the room.
    qsizetype positionOf(qint64 frame) const { return qsizetype((m_start + (frame - m_times.begin())) % m_capacity); }

    std::unique_ptr<float[]> m_samples;
    qsizetype m_capacity = 0;
    int m_channels = 0;
    double m_rate = 0;
    // Where its first frame lies in the room.
    qsizetype m_start = 0;
    FrameTimes m_times;
    std::optional<double> m_overflowedTo;
};
