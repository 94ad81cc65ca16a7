#pragma once

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

// When each frame of a stretch of audio was captured. Frames follow each other at the rate but
// where the stamps of the reads jump (a sound server that dropped audio on a starved machine, a
// read that came late): each such place is kept as an anchor, a frame and its capture time, so
// that a time is found at the frame that was really captured then, never counted from the first
// frame across a gap. Frames are numbered along the stream: those at the front may go, and others
// come before them. Times come and go as seconds, but are kept in whole nanoseconds and mapped to
// frames in whole numbers, so that a frame's time leads back to that frame however long the
// machine has been up (a double's seconds lose the fractions of a frame after days). Not
// thread-safe: its owner's lock guards it.
class FrameTimes
{
public:
    // How far a read's stamp may lie from where the frames before it end before it counts as a
    // jump (seconds): the stamps of a sound server wander by less.
    static constexpr double jumpSeconds = 0.002;

    explicit FrameTimes(double rate = 0) { reset(rate); }

    // Empty, at `rate` frames a second (to a thousandth of a frame, finer than any sound server's
    // rate is given).
    void reset(double rate);
    bool isEmpty() const { return m_begin == m_end; }
    qint64 begin() const { return m_begin; }
    qint64 end() const { return m_end; }
    qint64 frames() const { return m_end - m_begin; }
    // How many anchors it keeps (one for each stretch without a jump).
    qsizetype anchorCount() const { return qsizetype(m_anchors.size()); }

    // `frames` frames captured from `at` (NaN: right after those before), after those it holds.
    void append(qint64 frames, double at);
    // `frames` frames captured from `at`, before those it holds.
    void prepend(qint64 frames, double at);
    // The first `frames` it holds go.
    void dropFront(qint64 frames);
    // Only the frames before `frame` stay.
    void truncate(qint64 frame);

    // When frame `frame` was captured (begin() <= frame <= end(); end(): where the next frame
    // would come).
    double timeOf(qint64 frame) const;
    // The first frame held that was captured at `time` or later; end() when none was.
    qint64 frameAt(double time) const { return std::min(unboundedFrameAt(time), m_end); }
    // Whether the frame captured at `time` is among those held, or the one right after them.
    bool reaches(double time) const { return !isEmpty() && unboundedFrameAt(time) <= m_end; }
    // The stretches without a jump among frames [from, to): their first frame, how many, and when
    // the first was captured.
    void pieces(qint64 from, qint64 to, const std::function<void(qint64 first, qint64 frames, double at)> &piece) const;

private:
    // An anchor's time when its read came without a stamp.
    static constexpr qint64 unknown = std::numeric_limits<qint64>::min();
    struct Anchor
    {
        qint64 frame = 0;
        // When it was captured, in nanoseconds; `unknown` without a stamp.
        qint64 at = unknown;
    };
    // The frame captured at `time` as if the last stretch went on for ever.
    qint64 unboundedFrameAt(double time) const;
    // How long `frames` frames last, in nanoseconds, to the nearest (negative before a frame).
    qint64 nanosecondsOf(qint64 frames) const;
    // The anchor whose stretch holds `frame` (the first, for a frame before it).
    const Anchor &anchorOf(qint64 frame) const;

    // The rate in frames a thousand seconds: a whole number, with which frames and nanoseconds
    // map exactly.
    qint64 m_framesPerKilosecond = 0;
    qint64 m_begin = 0;
    qint64 m_end = 0;
    // In frame order, the first at begin() while any frame is held.
    std::vector<Anchor> m_anchors;
};
