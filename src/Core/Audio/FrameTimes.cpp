#include "Core/Audio/FrameTimes.h"

#include <algorithm>
#include <cmath>

void FrameTimes::reset(double rate)
{
    m_rate = rate;
    m_begin = 0;
    m_end = 0;
    m_anchors.clear();
}

void FrameTimes::append(qint64 frames, double at)
{
    if (frames <= 0)
        return;
    if (isEmpty()) {
        m_anchors.assign(1, { m_begin, at });
    } else if (!std::isnan(at)) {
        const double expected = timeOf(m_end);
        if (std::isnan(expected) || std::abs(at - expected) > jumpSeconds)
            m_anchors.push_back({ m_end, at });
    }
    m_end += frames;
}

void FrameTimes::prepend(qint64 frames, double at)
{
    if (frames <= 0)
        return;
    const qint64 begin = m_begin - frames;
    if (!isEmpty()) {
        // Where they meet without a jump, the stretch after them goes on from theirs.
        const double expected = at + double(frames) / m_rate;
        if (std::abs(m_anchors.front().at - expected) <= jumpSeconds)
            m_anchors.erase(m_anchors.begin());
    } else {
        m_anchors.clear();
        m_end = m_begin;
    }
    m_anchors.insert(m_anchors.begin(), { begin, at });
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
    const double at = timeOf(begin);
    const auto covering = std::upper_bound(m_anchors.begin(), m_anchors.end(), begin,
        [](qint64 frame, const Anchor &anchor) { return frame < anchor.frame; });
    m_anchors.erase(m_anchors.begin(), covering);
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
    auto anchor = std::upper_bound(m_anchors.begin(), m_anchors.end(), frame,
        [](qint64 f, const Anchor &a) { return f < a.frame; });
    if (anchor != m_anchors.begin())
        --anchor;
    return anchor->at + double(frame - anchor->frame) / m_rate;
}

qint64 FrameTimes::unboundedFrameAt(double time) const
{
    if (m_anchors.empty())
        return m_end;
    for (size_t i = 0; i < m_anchors.size(); ++i) {
        const Anchor &anchor = m_anchors[i];
        // A time in the gap before a stretch falls on its first frame.
        const double offset = std::max(0.0, std::ceil((time - anchor.at) * m_rate - 1e-6));
        const qint64 frame = anchor.frame + qint64(offset);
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
