#include "Core/Audio/AudioTimeline.h"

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

} // namespace

struct AudioTimeline::Recording
{
    RecordingId id = 0;
    Listener listener;
    QByteArray data;
    // When its first frame was captured (NaN: not known, or nothing yet).
    double firstAt = nan();
    std::optional<double> startAt;
    std::optional<double> endAt;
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

std::optional<qint64> AudioTimeline::framesOf(RecordingId id) const
{
    const Recording *recording = find(id);
    if (!recording || !m_format || m_format->bytesPerFrame() <= 0)
        return std::nullopt;
    return recording->data.size() / m_format->bytesPerFrame();
}

std::optional<double> AudioTimeline::begin(RecordingId id, Listener listener, std::optional<double> startAt)
{
    auto recording = std::make_unique<Recording>();
    recording->id = id;
    recording->listener = std::move(listener);
    recording->startAt = startAt;
    // The one before waits for its end: this one goes on from there, or from its own start,
    // whichever is later, so that no frame is in both.
    const double endBefore = m_recordings.empty() ? nan() : m_recordings.back()->endAt.value_or(nan());
    if (!std::isnan(endBefore) && (!recording->startAt || *recording->startAt < endBefore))
        recording->startAt = endBefore;
    const std::optional<double> start = recording->startAt;
    m_recordings.push_back(std::move(recording));
    // Here the recording's start meets the oldest audio kept (keptFrom): a start before it, with
    // the ring full, lies before anything the capture still has. What is kept is routed to this
    // recording, which has no end yet: none of it comes back to the ring while it is read.
    AudioRing kept = std::move(m_kept);
    kept.read([this](const float *samples, qsizetype frames, double at) { route(samples, frames, at); });
    kept.clear();
    m_kept = std::move(kept);
    return start;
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
    route(samples, frames, capturedAt);
}

void AudioTimeline::route(const float *samples, qsizetype frames, double at)
{
    const int channels = m_format->channelCount;
    const double rate = m_format->sampleRate;
    const bool timed = m_stamped && !std::isnan(at);
    qsizetype position = 0;
    while (position < frames) {
        const auto receiving = std::find_if(m_recordings.begin(), m_recordings.end(),
            [](const std::unique_ptr<Recording> &candidate) { return !candidate->reachedEnd; });
        const double positionAt = timed ? at + double(position) / rate : nan();
        if (receiving == m_recordings.end()) {
            if (timed)
                m_kept.append(samples + position * channels, frames - position, positionAt);
            return;
        }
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
        }
        if (end > position)
            append(recording, samples + position * channels, end - position, positionAt);
        position = end;
        if (reached)
            reachEnd(recording);
    }
}

void AudioTimeline::append(Recording &recording, const float *samples, qsizetype frames, double at)
{
    const int channels = m_format->channelCount;
    const QByteArrayView bytes(reinterpret_cast<const char *>(samples), frames * channels * qsizetype(sizeof(float)));
    if (recording.data.isEmpty())
        recording.firstAt = at;
    recording.data.append(bytes.data(), bytes.size());
    if (recording.listener)
        recording.listener(*m_format, bytes);
    // The level meter's chunks: every framesPerChunk frames, however the reads fall.
    const qsizetype chunkBytes = framesPerChunk * channels * qsizetype(sizeof(float));
    QByteArrayView rest = bytes;
    while (!rest.isEmpty()) {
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
    bool reached = !m_stamped || m_inputEnded || recording->reachedEnd;
    // Read past its end already, by a capture ahead of a late main thread: what lies beyond is not
    // its own, but goes to the recording after it, or is kept for the next, ahead of what was read
    // since.
    if (m_stamped && !std::isnan(recording->firstAt) && m_format) {
        const qsizetype bytesPerFrame = m_format->bytesPerFrame();
        const qsizetype frames = recording->data.size() / bytesPerFrame;
        const double rate = m_format->sampleRate;
        if (reaches(recording->firstAt, rate, *recording->endAt, frames)) {
            const qsizetype keep = frameAt(recording->firstAt, rate, *recording->endAt, frames);
            const QByteArray beyond = recording->data.mid(keep * bytesPerFrame);
            recording->data.truncate(keep * bytesPerFrame);
            reachEnd(*recording);
            if (!beyond.isEmpty()) {
                const double beyondAt = recording->firstAt + double(keep) / rate;
                const auto *beyondSamples = reinterpret_cast<const float *>(beyond.constData());
                if (std::any_of(m_recordings.begin(), m_recordings.end(),
                        [](const std::unique_ptr<Recording> &other) { return !other->reachedEnd; }))
                    route(beyondSamples, frames - keep, beyondAt);
                else
                    m_kept.prepend(beyondSamples, frames - keep, beyondAt);
            }
            reached = true;
        }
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
