#include "Core/Audio/FrameTimes.h"

#include <algorithm>
#include <cmath>

namespace {

// Products of nanoseconds and rates outgrow 64 bits after some months of uptime.
__extension__ using Wide = __int128;

constexpr qint64 kNanosecondsPerSecond = 1'000'000'000;
constexpr Wide kNanosecondsPerKilosecond = Wide(1000) * kNanosecondsPerSecond;
// The furthest time kept, either way (about 146 years); a time beyond stands at it.
constexpr qint64 kFarthest = qint64(1) << 62;
// How far before a frame's time a time may lie and still be that frame's: a double's seconds lie
// that close to the time they stand for (within a microsecond for centuries of uptime), and a
// frame lasts longer at any rate a sound server runs.
constexpr qint64 kSlack = 1000;
constexpr qint64 kJump = qint64(FrameTimes::jumpSeconds * kNanosecondsPerSecond);

Wide floorDivide(Wide numerator, Wide denominator)
{
    const Wide quotient = numerator / denominator;
    return quotient * denominator > numerator ? quotient - 1 : quotient;
}

Wide ceilDivide(Wide numerator, Wide denominator)
{
    const Wide quotient = numerator / denominator;
    return quotient * denominator < numerator ? quotient + 1 : quotient;
}

Wide distance(Wide a, Wide b)
{
    return a > b ? a - b : b - a;
}

// `seconds` in nanoseconds, to the nearest; `unknown` for NaN.
qint64 toNanoseconds(double seconds, qint64 unknown)
{
    if (std::isnan(seconds))
        return unknown;
    if (std::abs(seconds) >= double(kFarthest / kNanosecondsPerSecond))
        return seconds > 0 ? kFarthest : -kFarthest;
    // Whole seconds apart from their fraction: the product of the whole by 1e9 would round.
    const double whole = std::floor(seconds);
    return qint64(whole) * kNanosecondsPerSecond + std::llround((seconds - whole) * double(kNanosecondsPerSecond));
}

double toSeconds(qint64 nanoseconds, qint64 unknown)
{
    if (nanoseconds == unknown)
        return std::nan("");
    const qint64 whole = qint64(floorDivide(nanoseconds, kNanosecondsPerSecond));
    return double(whole) + double(nanoseconds - whole * kNanosecondsPerSecond) / double(kNanosecondsPerSecond);
}

} // namespace

void FrameTimes::reset(double rate)
{
    m_framesPerKilosecond = rate > 0 && std::isfinite(rate) ? std::llround(rate * 1000) : 0;
    m_begin = 0;
    m_end = 0;
    m_anchors.clear();
}

qint64 FrameTimes::nanosecondsOf(qint64 frames) const
{
    if (m_framesPerKilosecond <= 0)
        return 0;
    const Wide rate = m_framesPerKilosecond;
    return qint64(floorDivide(2 * Wide(frames) * kNanosecondsPerKilosecond + rate, 2 * rate));
}

const FrameTimes::Anchor &FrameTimes::anchorOf(qint64 frame) const
{
    auto anchor = std::upper_bound(
        m_anchors.begin(), m_anchors.end(), frame, [](qint64 f, const Anchor &a) { return f < a.frame; });
    if (anchor != m_anchors.begin())
        --anchor;
    return *anchor;
}

void FrameTimes::append(qint64 frames, double at)
{
    if (frames <= 0)
        return;
    const qint64 time = toNanoseconds(at, unknown);
    if (isEmpty()) {
        m_anchors.assign(1, { m_begin, time });
    } else if (time != unknown) {
        const Anchor &last = m_anchors.back();
        if (last.at == unknown || distance(time, Wide(last.at) + nanosecondsOf(m_end - last.frame)) > kJump)
            m_anchors.push_back({ m_end, time });
    }
    m_end += frames;
}

void FrameTimes::prepend(qint64 frames, double at)
{
    if (frames <= 0)
        return;
    const qint64 time = toNanoseconds(at, unknown);
    const qint64 begin = m_begin - frames;
    if (!isEmpty()) {
        // Where they meet without a jump, the stretch after them goes on from theirs.
        const qint64 next = m_anchors.front().at;
        if (time != unknown && next != unknown && distance(next, Wide(time) + nanosecondsOf(frames)) <= kJump)
            m_anchors.erase(m_anchors.begin());
    } else {
        m_anchors.clear();
        m_end = m_begin;
    }
    m_anchors.insert(m_anchors.begin(), { begin, time });
    m_begin = begin;
}

void FrameTimes::dropFront(qint64 frames)
{
    if (frames <= 0)
        return;
    const qint64 begin = std::min(m_begin + frames, m_end);
    if (begin == m_end) {
        m_begin = m_end;
        m_anchors.clear();
        return;
    }
    const Anchor &covering = anchorOf(begin);
    const qint64 at = covering.at == unknown ? unknown : covering.at + nanosecondsOf(begin - covering.frame);
    const auto after = std::upper_bound(m_anchors.begin(), m_anchors.end(), begin,
        [](qint64 frame, const Anchor &anchor) { return frame < anchor.frame; });
    m_anchors.erase(m_anchors.begin(), after);
    if (m_anchors.empty() || m_anchors.front().frame != begin)
        m_anchors.insert(m_anchors.begin(), { begin, at });
    m_begin = begin;
}

void FrameTimes::truncate(qint64 frame)
{
    m_end = std::clamp(frame, m_begin, m_end);
    if (isEmpty()) {
        m_anchors.clear();
        return;
    }
    std::erase_if(m_anchors, [this](const Anchor &anchor) { return anchor.frame >= m_end; });
}

double FrameTimes::timeOf(qint64 frame) const
{
    if (m_anchors.empty())
        return std::nan("");
    const Anchor &anchor = anchorOf(frame);
    if (anchor.at == unknown)
        return std::nan("");
    return toSeconds(anchor.at + nanosecondsOf(frame - anchor.frame), unknown);
}

qint64 FrameTimes::unboundedFrameAt(double time) const
{
    if (m_anchors.empty())
        return m_end;
    const qint64 at = toNanoseconds(time, unknown);
    for (size_t i = 0; i < m_anchors.size(); ++i) {
        const Anchor &anchor = m_anchors[i];
        // A time in the gap before a stretch falls on its first frame; so does any time where
        // either has none.
        Wide offset = 0;
        if (at != unknown && anchor.at != unknown) {
            offset = std::max<Wide>(
                0, ceilDivide((Wide(at) - kSlack - anchor.at) * m_framesPerKilosecond, kNanosecondsPerKilosecond));
        }
        const qint64 frame = anchor.frame + qint64(std::min<Wide>(offset, kFarthest));
        if (i + 1 == m_anchors.size() || frame < m_anchors[i + 1].frame)
            return frame;
    }
    return m_end;
}

void FrameTimes::pieces(
    qint64 from, qint64 to, const std::function<void(qint64 first, qint64 frames, double at)> &piece) const
{
    from = std::max(from, m_begin);
    to = std::min(to, m_end);
    for (size_t i = 0; i < m_anchors.size() && from < to; ++i) {
        const qint64 stretchEnd = i + 1 < m_anchors.size() ? m_anchors[i + 1].frame : m_end;
        if (stretchEnd <= from)
            continue;
        const qint64 end = std::min(stretchEnd, to);
        piece(from, end - from, timeOf(from));
        from = end;
    }
}
