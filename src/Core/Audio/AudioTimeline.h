#pragma once

#include "Core/Audio/AudioChunk.h"
#include "Core/Audio/AudioRing.h"
#include "Foundation/AudioFormat.h"

#include <QByteArray>
#include <QByteArrayView>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The audio's time line for one run of the input: its reads, each stamped with the monotonic time
// its first frame was captured, cut into recordings by their times alone. A recording holds the
// audio from its start (its press) to its end (its release and tail); the reads go to the first
// recording that has not reached its end, and a recording begun while the one before it waits for
// its end takes over from it at the right frame. What no recording waits for is kept in a ring, the
// latest keptSeconds, for a recording that begins late. Every framesPerChunk frames of a recording
// also make an AudioChunk (the level meter's pace). A recording that ends at the shortcut's release
// stops growing a moment past the release, once its owner reports it (released), while its end
// is not yet given: what comes after goes on to the next recording or the ring. Each recording
// and the ring keep where the stamps jump, so that every time is found at the frame captured
// then. Without a thread or a device: its owner feeds
// it the reads and the key times, and guards it with its own lock.
class AudioTimeline
{
public:
    // Names one recording; 0 names none.
    using RecordingId = quint64;
    // Receives a recording's audio as it is cut, interleaved 32-bit floats in `format`.
    using Listener = std::function<void(const AudioFormat &format, QByteArrayView samples)>;

    static constexpr qsizetype framesPerChunk = 4096;
    // The most audio kept while no recording waits for it, for one that a main thread held still
    // begins from an earlier press: this bounds how long the main thread may be held before a
    // press loses its start, well past the minute and a half a starved machine has held it. Five
    // minutes of 48 kHz mono are 57.6 MB at most, taken from the system only as they are read,
    // and given back as a recording takes them or when the run ends.
    static constexpr double keptSeconds = 5 * 60;
    // How far past a reported release a recording that ends at its release grows while its end
    // is not given (seconds): the tail the owner gives it after the release, so that its listener
    // (the live recognition) hears nothing past its end however late the owner gives it. An end
    // given later takes the rest back from the ring.
    static constexpr double releaseBoundSeconds = 0.25;
    // The most level-meter chunks waiting to be taken: they only move the meter, whose bars show
    // the latest few dozen, so a taker held still does not make them pile up.
    static constexpr qsizetype chunksWaiting = 32;

    AudioTimeline();
    ~AudioTimeline();
    AudioTimeline(const AudioTimeline &) = delete;
    AudioTimeline &operator=(const AudioTimeline &) = delete;

    // A new run of the input in `format`; `stamped`: its reads carry the times they were captured,
    // else a recording holds every read from its beginning until it is ended. Any recording or
    // audio of the run before is dropped.
    void open(const AudioFormat &format, bool stamped);
    // The run is over: no recording, nothing kept, the ring's room given back.
    void close();
    const std::optional<AudioFormat> &format() const { return m_format; }
    bool isStamped() const { return m_stamped; }
    // The input ended by itself: every recording has what it will get, and ends when its end is
    // given.
    void inputEnded() { m_inputEnded = true; }
    bool hasInputEnded() const { return m_inputEnded; }
    // Where the stamped reads so far end (seconds of the monotonic clock; NaN: none yet).
    double readThrough() const { return m_nextAt; }
    // Whether recording `id` was read as far as it goes: to its end, or to the bound of the release
    // that ends it.
    bool readToItsEnd(RecordingId id) const;
    // Whether a recording's end is found in the reads: they are stamped, and still come.
    bool findsEnds() const { return m_stamped && !m_inputEnded; }

    // A recording from `startAt` (seconds of the monotonic clock; none: from what comes next), or
    // from where the last recording ends, whichever is later: it takes up what was kept for it.
    // Returns where it starts. `endsAtRelease`: it ends at the first release reported after its
    // start (released), and holds nothing past that release and releaseBoundSeconds until its end
    // is given.
    std::optional<double> begin(
        RecordingId id, Listener listener, std::optional<double> startAt, bool endsAtRelease = false);
    // The shortcut was let go at `at` (seconds of the monotonic clock), reported ahead of the
    // recording's end.
    void released(double at);
    // `frames` frames read from the input, captured from `capturedAt` (NaN: right after the read
    // before).
    void read(const float *samples, qsizetype frames, double capturedAt);
    // Sets where recording `id` ends (an earlier end holds); whether it has reached it: the input
    // has read that far, or cannot tell (findsEnds). What it was given past its end goes to the recording
    // after it, or is kept.
    bool setEnd(RecordingId id, double endAt);
    // Recording `id` has reached its end with what it holds.
    void endNow(RecordingId id);
    // Takes recording `id` off the time line, with its audio; none when it is not on it.
    std::optional<QByteArray> take(RecordingId id);

    bool contains(RecordingId id) const { return find(id) != nullptr; }
    bool isEmpty() const { return m_recordings.empty(); }
    // Every recording on it, in the order they began.
    std::vector<RecordingId> ids() const;
    // A recording has no end yet.
    bool hasOpenEnd() const;
    // The recordings that have reached their end, in the order they began.
    std::vector<RecordingId> reached() const;
    // How many frames recording `id` holds so far.
    std::optional<qint64> framesOf(RecordingId id) const;
    // Seconds of recording `id`'s start that the ring had pushed out for want of room when it
    // began (0: none).
    double lostAtStart(RecordingId id) const;
    // How many frames are kept for a recording yet to begin, and when the first of them was
    // captured.
    qsizetype keptFrames() const { return m_kept.frames(); }
    double keptFrom() const { return m_kept.firstAt(); }

    // The chunks made since the last take, in order; a recording's last one, however short, once
    // it reaches its end.
    bool hasChunks() const { return !m_chunks.empty(); }
    std::optional<AudioChunk> takeChunk();
    // Whether a recording has reached its end since the last call.
    bool takeReachedNews() { return std::exchange(m_reachedNews, false); }

private:
    struct Recording;
    Recording *find(RecordingId id) const;
    // Hands the frames to the recordings they belong to; returns how many were taken (or, before
    // the start of the one receiving, dropped): the rest belong to no recording yet.
    qsizetype route(const float *samples, qsizetype frames, double at);
    // What the ring holds goes to the recordings that take it.
    void drainKept();
    // Recording `recording` keeps nothing captured at `time` or later (and, `ends`, has reached its
    // end): what it held past that goes to the next recording or back to the ring. Whether it has
    // read as far as `time`.
    bool cutAt(Recording &recording, double time, bool ends);
    // Whether a recording takes frames.
    bool anyReceiving() const;
    void append(Recording &recording, const float *samples, qsizetype frames, double at);
    void reachEnd(Recording &recording);
    void closeChunk();

    std::optional<AudioFormat> m_format;
    bool m_stamped = false;
    bool m_inputEnded = false;
    // Where the reads so far end (NaN: not known).
    double m_nextAt = 0;
    // In the order they began; the first not yet at its end receives the reads.
    std::deque<std::unique_ptr<Recording>> m_recordings;
    // Read while no recording waited for it.
    AudioRing m_kept;
    QByteArray m_chunk;
    qint64 m_framesChunked = 0;
    qint64 m_sequence = 0;
    std::deque<AudioChunk> m_chunks;
    bool m_reachedNews = false;
    // The latest releases reported, for a recording that begins after them from an earlier press.
    std::deque<double> m_releases;
};
