#include "Core/Audio/AudioTimeline.h"

#include "Core/Audio/FrameTimes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double nan()
{
    return std::numeric_limits<double>::quiet_NaN();
}

// The first of `frames` frames captured from `at` that was captured at `time` or later.
qsizetype frameAt(double at, double rate, double time, qsizetype frames)
{
    const double index = std::ceil((time - at) * rate - 1e-6);
    return qsizetype(std::clamp(index, 0.0, double(frames)));
}

// Whether the frame captured at `time` lies within the `frames` frames captured from `at`, or just
// after them: a recording ending there has all its audio.
bool reaches(double at, double rate, double time, qsizetype frames)
{
    return std::ceil((time - at) * rate - 1e-6) <= double(frames);
}

// How many releases are remembered for recordings begun after them from earlier presses: a main
// thread held for minutes misses a few dozen at most.
constexpr size_t kRememberedReleases = 64;

// How much of what the ring keeps is handed to recordings at once (seconds).
constexpr double kDrainSliceSeconds = 5;

} // namespace

struct AudioTimeline::Recording
{
    RecordingId id = 0;
    Listener listener;
    QByteArray data;
    // When each frame it holds was captured.
    FrameTimes times;
    std::optional<double> startAt;
    std::optional<double> endAt;
    bool endsAtRelease = false;
    // Where it stops growing while its end is not given: a moment past its release.
    std::optional<double> boundAt;
    double lostAtStart = 0;
    bool reachedEnd = false;
};

AudioTimeline::AudioTimeline() = default;
AudioTimeline::~AudioTimeline() = default;

void AudioTimeline::open(const AudioFormat &format, bool stamped)
{
    m_format = format;
    m_stamped = stamped;
    m_inputEnded = false;
    m_nextAt = nan();
    m_recordings.clear();
    m_kept.allocate(qsizetype(keptSeconds * format.sampleRate), format.channelCount, format.sampleRate);
    m_chunk.clear();
    m_framesChunked = 0;
    m_sequence = 0;
}

void AudioTimeline::close()
{
    m_recordings.clear();
    m_kept.release();
}

AudioTimeline::Recording *AudioTimeline::find(RecordingId id) const
{
    for (const std::unique_ptr<Recording> &recording : m_recordings) {
        if (recording->id == id)
            return recording.get();
    }
    return nullptr;
}

bool AudioTimeline::hasOpenEnd() const
{
    return std::any_of(m_recordings.begin(), m_recordings.end(),
        [](const std::unique_ptr<Recording> &recording) { return !recording->endAt; });
}

bool AudioTimeline::anyReceiving() const
{
    return std::any_of(m_recordings.begin(), m_recordings.end(),
        [](const std::unique_ptr<Recording> &recording) { return !recording->reachedEnd; });
}

std::vector<AudioTimeline::RecordingId> AudioTimeline::ids() const
{
    std::vector<RecordingId> ids;
    for (const std::unique_ptr<Recording> &recording : m_recordings)
        ids.push_back(recording->id);
    return ids;
}

std::vector<AudioTimeline::RecordingId> AudioTimeline::reached() const
{
    std::vector<RecordingId> ids;
    for (const std::unique_ptr<Recording> &recording : m_recordings) {
        if (recording->reachedEnd)
            ids.push_back(recording->id);
    }
    return ids;
}

bool AudioTimeline::readToItsEnd(RecordingId id) const
{
    const Recording *recording = find(id);
    if (!recording)
        return false;
    if (recording->reachedEnd)
        return true;
    const std::optional<double> end = recording->endAt ? recording->endAt : recording->boundAt;
    return end && !std::isnan(m_nextAt) && m_nextAt >= *end;
}

std::optional<qint64> AudioTimeline::framesOf(RecordingId id) const
{
    const Recording *recording = find(id);
    if (!recording || !m_format || m_format->bytesPerFrame() <= 0)
        return std::nullopt;
    return recording->data.size() / m_format->bytesPerFrame();
}

double AudioTimeline::lostAtStart(RecordingId id) const
{
    const Recording *recording = find(id);
    return recording ? recording->lostAtStart : 0;
}

std::optional<double> AudioTimeline::begin(
    RecordingId id, Listener listener, std::optional<double> startAt, bool endsAtRelease)
{
    auto recording = std::make_unique<Recording>();
    recording->id = id;
    recording->listener = std::move(listener);
    recording->startAt = startAt;
    recording->endsAtRelease = endsAtRelease;
    if (m_format)
        recording->times.reset(m_format->sampleRate);
    // The one before waits for its end: this one goes on from there, or from its own start,
    // whichever is later, so that no frame is in both.
    const double endBefore = m_recordings.empty() ? nan() : m_recordings.back()->endAt.value_or(nan());
    if (!std::isnan(endBefore) && (!recording->startAt || *recording->startAt < endBefore))
        recording->startAt = endBefore;
    const std::optional<double> start = recording->startAt;
    if (start) {
        // Let go already, reported while this thread's owner was held: it holds no more than up to
        // that release.
        if (endsAtRelease) {
            const auto release = std::find_if(
                m_releases.begin(), m_releases.end(), [&](double releasedAt) { return releasedAt > *start; });
            if (release != m_releases.end())
                recording->boundAt = *release + releaseBoundSeconds;
        }
        // Its start lies before the oldest audio the ring still has, and the ring pushed audio
        // after it out for want of room: that much of its start is gone. A ring that simply began
        // later (an input opened after the press) lost nothing.
        const std::optional<double> overflowedTo = m_kept.overflowedTo();
        if (!m_kept.isEmpty() && overflowedTo && *overflowedTo > *start && m_kept.firstAt() > *start)
            recording->lostAtStart = m_kept.firstAt() - *start;
    }
    m_recordings.push_back(std::move(recording));
    drainKept();
    return start;
}

void AudioTimeline::released(double at)
{
    m_releases.push_back(at);
    while (m_releases.size() > kRememberedReleases || (m_releases.front() < at - keptSeconds))
        m_releases.pop_front();
    for (const std::unique_ptr<Recording> &recording : m_recordings) {
        if (!recording->endsAtRelease || recording->endAt || recording->boundAt || recording->reachedEnd)
            continue;
        if (recording->startAt && *recording->startAt >= at)
            continue;
        recording->boundAt = at + releaseBoundSeconds;
        // A report that came after the capture read past the bound: what lies beyond goes on.
        cutAt(*recording, *recording->boundAt, false);
    }
}

void AudioTimeline::read(const float *samples, qsizetype frames, double capturedAt)
{
    if (!samples || frames <= 0 || !m_format || m_format->channelCount <= 0)
        return;
    // An input that stamps its reads may still leave one unstamped: it follows the one before.
    if (std::isnan(capturedAt))
        capturedAt = m_nextAt;
    if (!std::isnan(capturedAt))
        m_nextAt = capturedAt + double(frames) / m_format->sampleRate;
    const bool timed = m_stamped && !std::isnan(capturedAt);
    // What the ring holds comes first, in the order it was captured.
    if (timed && !m_kept.isEmpty() && anyReceiving())
        drainKept();
    const qsizetype taken = timed && !m_kept.isEmpty() ? 0 : route(samples, frames, capturedAt);
    if (timed && taken < frames)
        m_kept.append(samples + taken * m_format->channelCount, frames - taken,
            capturedAt + double(taken) / m_format->sampleRate);
}

qsizetype AudioTimeline::route(const float *samples, qsizetype frames, double at)
{
    const int channels = m_format->channelCount;
    const double rate = m_format->sampleRate;
    const bool timed = m_stamped && !std::isnan(at);
    qsizetype position = 0;
    while (position < frames) {
        // The first recording not at its end takes the frames, unless it has grown as far as its
        // release allows: they go on past it.
        const auto receiving
            = std::find_if(m_recordings.begin(), m_recordings.end(), [&](const std::unique_ptr<Recording> &candidate) {
                  if (candidate->reachedEnd)
                      return false;
                  return !(timed && !candidate->endAt && candidate->boundAt
                      && position >= frameAt(at, rate, *candidate->boundAt, frames));
              });
        const double positionAt = timed ? at + double(position) / rate : nan();
        if (receiving == m_recordings.end())
            return position;
        Recording &recording = **receiving;
        if (timed && recording.startAt) {
            const qsizetype first = frameAt(at, rate, *recording.startAt, frames);
            if (first > position) {
                // Before its start: no recording's.
                position = first;
                continue;
            }
        }
        qsizetype end = frames;
        bool reached = false;
        if (timed && recording.endAt) {
            reached = reaches(at, rate, *recording.endAt, frames);
            end = std::max(position, frameAt(at, rate, *recording.endAt, frames));
        } else if (timed && recording.boundAt) {
            end = std::max(position, frameAt(at, rate, *recording.boundAt, frames));
        }
        if (end > position)
            append(recording, samples + position * channels, end - position, positionAt);
        position = end;
        if (reached)
            reachEnd(recording);
    }
    return frames;
}

void AudioTimeline::drainKept()
{
    if (!m_format || !m_stamped)
        return;
    // A few seconds at a time, each slice's room given back to the system as soon as it is
    // handed on: minutes of audio kept while the main thread was held are never in memory twice,
    // in the ring and in the recording that takes them.
    const qsizetype slice = std::max<qsizetype>(1, qsizetype(kDrainSliceSeconds * m_format->sampleRate));
    bool taken = false;
    while (const std::optional<AudioRing::Stretch> stretch = m_kept.front(slice)) {
        const qsizetype routed = route(stretch->samples, stretch->frames, stretch->at);
        m_kept.handOverFront(routed);
        taken = taken || routed > 0;
        if (routed < stretch->frames)
            break;
    }
    // Handed over whole: its room is taken afresh, from the system only as it is written again.
    if (taken && m_kept.isEmpty())
        m_kept.allocate(qsizetype(keptSeconds * m_format->sampleRate), m_format->channelCount, m_format->sampleRate);
}

bool AudioTimeline::cutAt(Recording &recording, double time, bool ends)
{
    if (!m_stamped || !m_format || recording.data.isEmpty() || !recording.times.reaches(time))
        return false;
    const qsizetype bytesPerFrame = m_format->bytesPerFrame();
    const qint64 frames = recording.times.end();
    const qint64 keep = recording.times.frameAt(time);
    if (ends)
        reachEnd(recording);
    if (keep >= frames)
        return true;
    struct Piece
    {
        qint64 first;
        qint64 frames;
        double at;
    };
    std::vector<Piece> pieces;
    recording.times.pieces(keep, frames, [&](qint64 first, qint64 count, double at) {
        pieces.push_back({ first - keep, count, at });
    });
    const QByteArray beyond = recording.data.mid(qsizetype(keep) * bytesPerFrame);
    recording.data.truncate(qsizetype(keep) * bytesPerFrame);
    recording.times.truncate(keep);
    const auto *beyondSamples = reinterpret_cast<const float *>(beyond.constData());
    const int channels = m_format->channelCount;
    // Read past it already, by a capture ahead of a late main thread: what lies beyond is not its
    // own, but goes to the recording after it, or is kept for the next, ahead of what was kept
    // since.
    size_t next = 0;
    qsizetype routedOfNext = 0;
    for (; next < pieces.size(); ++next) {
        const Piece &piece = pieces[next];
        routedOfNext
            = anyReceiving() ? route(beyondSamples + piece.first * channels, qsizetype(piece.frames), piece.at) : 0;
        if (routedOfNext < piece.frames)
            break;
    }
    for (size_t i = pieces.size(); i-- > next;) {
        const qsizetype skip = i == next ? routedOfNext : 0;
        const Piece &piece = pieces[i];
        m_kept.prepend(beyondSamples + (piece.first + skip) * channels, qsizetype(piece.frames) - skip,
            piece.at + double(skip) / m_format->sampleRate);
    }
    return true;
}

void AudioTimeline::append(Recording &recording, const float *samples, qsizetype frames, double at)
{
    const int channels = m_format->channelCount;
    const QByteArrayView bytes(reinterpret_cast<const char *>(samples), frames * channels * qsizetype(sizeof(float)));
    recording.times.append(frames, at);
    recording.data.append(bytes.data(), bytes.size());
    if (recording.listener)
        recording.listener(*m_format, bytes);
    // The level meter's chunks: every framesPerChunk frames, however the reads fall.
    const qsizetype chunkBytes = framesPerChunk * channels * qsizetype(sizeof(float));
    QByteArrayView rest = bytes;
    while (!rest.isEmpty()) {
        if (m_chunk.isEmpty())
            m_chunk.reserve(chunkBytes);
        const qsizetype take = std::min(rest.size(), chunkBytes - m_chunk.size());
        m_chunk.append(rest.first(take).data(), take);
        rest = rest.sliced(take);
        if (m_chunk.size() == chunkBytes)
            closeChunk();
    }
}

void AudioTimeline::reachEnd(Recording &recording)
{
    if (recording.reachedEnd)
        return;
    recording.reachedEnd = true;
    recording.listener = nullptr;
    // Its last chunk; the next recording's are numbered and timed from its own beginning.
    closeChunk();
    m_framesChunked = 0;
    m_sequence = 0;
    m_reachedNews = true;
}

void AudioTimeline::closeChunk()
{
    if (m_chunk.isEmpty() || !m_format)
        return;
    AudioChunk chunk;
    chunk.format = *m_format;
    chunk.timestamp = double(m_framesChunked) / m_format->sampleRate;
    chunk.sequenceNumber = m_sequence++;
    chunk.data = std::exchange(m_chunk, QByteArray());
    m_framesChunked += chunk.data.size() / m_format->bytesPerFrame();
    m_chunks.push_back(std::move(chunk));
    // Only the latest wait for a taker held still: the meter shows those.
    while (qsizetype(m_chunks.size()) > chunksWaiting)
        m_chunks.pop_front();
}

std::optional<AudioChunk> AudioTimeline::takeChunk()
{
    if (m_chunks.empty())
        return std::nullopt;
    AudioChunk chunk = std::move(m_chunks.front());
    m_chunks.pop_front();
    return chunk;
}

bool AudioTimeline::setEnd(RecordingId id, double endAt)
{
    Recording *recording = find(id);
    if (!recording)
        return true;
    if (!recording->endAt || endAt < *recording->endAt)
        recording->endAt = endAt;
    // Its end governs from now on; an end past the bound takes back what was kept since.
    recording->boundAt.reset();
    bool reached = !m_stamped || m_inputEnded || recording->reachedEnd;
    if (cutAt(*recording, *recording->endAt, true))
        reached = true;
    if (!reached && !m_kept.isEmpty()) {
        drainKept();
        reached = recording->reachedEnd;
    }
    if (reached)
        reachEnd(*recording);
    return reached;
}

void AudioTimeline::endNow(RecordingId id)
{
    if (Recording *recording = find(id))
        reachEnd(*recording);
}

std::optional<QByteArray> AudioTimeline::take(RecordingId id)
{
    const auto found = std::find_if(m_recordings.begin(), m_recordings.end(),
        [id](const std::unique_ptr<Recording> &recording) { return recording->id == id; });
    if (found == m_recordings.end())
        return std::nullopt;
    QByteArray data = std::move((*found)->data);
    m_recordings.erase(found);
    return data;
}
