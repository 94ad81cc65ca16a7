/*
 * Talks to the sound server through libpulse in two ways: the source list comes from the
 * asynchronous API, driven on a private main loop, while recording and playback use the blocking
 * simple API. Playback and queries close their connection before returning; a RecordStream holds
 * its own until it is destroyed. Samples are native-endian 32-bit floats both ways, and the server
 * buffers are sized from that format in 20 ms pieces.
 */
#include "Platform/PulseAudio.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>
#include <pulse/timeval.h>

#include <chrono>

namespace PulseAudio {

namespace {

// One deadline for connecting and both requests together, not for each step.
constexpr auto kQueryTimeout = std::chrono::seconds(1);
// Reads and writes in pieces this long, so that a stop or a newer cue is heeded quickly.
constexpr int kPieceMilliseconds = 20;

pa_sample_spec floatSpec(int sampleRate, int channels)
{
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = uint32_t(sampleRate);
    spec.channels = uint8_t(channels);
    return spec;
}

// Bytes in one piece, in whole frames: 16000 Hz mono gives 320 frames of 4 bytes, so 1280.
uint32_t pieceBytes(const pa_sample_spec &spec)
{
    return uint32_t(pa_usec_to_bytes(kPieceMilliseconds * PA_USEC_PER_MSEC, &spec));
}

QString errorText(int error)
{
    return QString::fromUtf8(pa_strerror(error));
}

// Filled by the callbacks in query() through a raw pointer to its stack, so the loop must not turn
// again once this is out of scope.
struct Query
{
    ServerState state;
    int pending = 0;
};

} // namespace

// Names must match exactly. A default source that is missing from the list gives nothing, just
// like an unknown name.
std::optional<Source> ServerState::source(const QString &name) const
{
    const QString wanted = name.isEmpty() ? defaultSource : name;
    for (const Source &candidate : sources) {
        if (candidate.name == wanted)
            return candidate;
    }
    return std::nullopt;
}

// Blocks the caller while it turns the loop itself, so the callbacks run on the calling thread and
// need no lock.
std::optional<ServerState> query()
{
    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "Tavro");
    std::optional<ServerState> result;
    const auto deadline = std::chrono::steady_clock::now() + kQueryTimeout;
    // Each poll waits at most 50000 microseconds, so the deadline is checked every 50 ms even when
    // the server stays silent.
    const auto runUntil = [&](auto done) {
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (pa_mainloop_prepare(loop, 50000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                return false;
        }
        return true;
    };

    // Without autospawn, merely asking for the devices does not start a server.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const bool ready = runUntil([&] {
            const pa_context_state_t state = pa_context_get_state(context);
            // A failed or terminated connection ends the wait too, hence the second look at the
            // state below.
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (ready && pa_context_get_state(context) == PA_CONTEXT_READY) {
            Query query;
            // Two answers are awaited: the server info and the end of the source list.
            query.pending = 2;
            pa_operation *server = pa_context_get_server_info(
                context,
                [](pa_context *, const pa_server_info *info, void *data) {
                    auto *q = static_cast<Query *>(data);
                    if (info && info->default_source_name)
                        q->state.defaultSource = QString::fromUtf8(info->default_source_name);
                    // Counted down even when the info is null, or a failed request would hold the
                    // wait until the deadline.
                    --q->pending;
                },
                &query);
            pa_operation *sources = pa_context_get_source_info_list(
                context,
                [](pa_context *, const pa_source_info *info, int eol, void *data) {
                    auto *q = static_cast<Query *>(data);
                    // Nonzero marks the last call, by end of list or by error; it carries no
                    // source.
                    if (eol) {
                        --q->pending;
                        return;
                    }
                    if (!info)
                        return;
                    // The strings are copied because libpulse owns the info only for the length of
                    // the callback.
                    q->state.sources.append({ QString::fromUtf8(info->name),
                        QString::fromUtf8(info->description ? info->description : info->name),
                        info->monitor_of_sink != PA_INVALID_INDEX, int(info->sample_spec.rate),
                        int(info->sample_spec.channels) });
                },
                &query);
            if (server && sources && runUntil([&] { return query.pending <= 0; }))
                result = std::move(query.state);
            if (server)
                pa_operation_unref(server);
            if (sources)
                pa_operation_unref(sources);
        }
        pa_context_disconnect(context);
    }
    // The context uses the loop's API, so it goes before the loop.
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return result;
}

// Takes ownership of the stream, which must not be null.
RecordStream::RecordStream(pa_simple *stream)
    : m_stream(stream)
{ }

RecordStream::~RecordStream()
{
    pa_simple_free(m_stream);
}

std::unique_ptr<RecordStream> RecordStream::open(const QString &source, int sampleRate, int channels, QString *error)
{
    const pa_sample_spec spec = floatSpec(sampleRate, channels);
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    // Asks for 20 ms fragments; the server's default may be far longer and would delay the first
    // samples.
    attributes.fragsize = pieceBytes(spec);
    const QByteArray device = source.toUtf8();
    int failure = 0;
    pa_simple *stream = pa_simple_new(nullptr, "Tavro", PA_STREAM_RECORD,
        source.isEmpty() ? nullptr : device.constData(), "Dictation", &spec, nullptr, &attributes, &failure);
    if (!stream) {
        if (error)
            *error = errorText(failure);
        return nullptr;
    }
    return std::unique_ptr<RecordStream>(new RecordStream(stream));
}

bool RecordStream::read(void *data, size_t bytes, QString *error)
{
    int failure = 0;
    if (pa_simple_read(m_stream, data, bytes, &failure) >= 0)
        return true;
    if (error)
        *error = errorText(failure);
    return false;
}

// An interrupted sound still counts as played and returns true; a failed write returns false.
bool play(const QByteArray &samples, int sampleRate, int channels, const std::atomic<bool> &interrupt)
{
    const pa_sample_spec spec = floatSpec(sampleRate, channels);
    // A short buffer on the server: the sound starts at once and a newer one is not kept
    // waiting behind it.
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    // Room for 60 ms: at 48000 Hz stereo, 3 times 7680 bytes. Writes block while it is full, which
    // paces the loop below and keeps its checks of the interrupt frequent.
    attributes.tlength = pieceBytes(spec) * 3;
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    int failure = 0;
    pa_simple *stream = pa_simple_new(
        nullptr, "Tavro", PA_STREAM_PLAYBACK, nullptr, "Sound cue", &spec, nullptr, &attributes, &failure);
    if (!stream)
        return false;
    const qsizetype piece = qsizetype(pieceBytes(spec));
    bool ok = true;
    for (qsizetype offset = 0; ok && offset < samples.size() && !interrupt; offset += piece) {
        // The last piece may be shorter: 10000 bytes in pieces of 7680 leave 2320.
        const qsizetype length = std::min(piece, samples.size() - offset);
        ok = pa_simple_write(stream, samples.constData() + offset, size_t(length), &failure) >= 0;
    }
    // Draining waits for the queued tail to be heard; flushing drops it, so an interrupted sound
    // ends without playing out its buffer.
    if (ok && !interrupt)
        pa_simple_drain(stream, &failure);
    else
        pa_simple_flush(stream, &failure);
    pa_simple_free(stream);
    return ok;
}

} // namespace PulseAudio
