#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

struct pa_stream;
struct pa_operation;

// The sound server (PulseAudio, or PipeWire through its PulseAudio service), reached through one
// connection for the whole process, run on a thread of its own. The server tells that connection
// of every change of its inputs, so what the program knows of them is always at hand and no
// caller waits for the server. When the server goes away, or was not there yet, the connection
// is tried again every moment, so a server that restarts or starts late is found again.
namespace PulseAudio {

struct Source
{
    QString name;
    QString description;
    // A monitor replays what an output plays; it is not a microphone.
    bool isMonitor = false;
    int sampleRate = 0;
    int channels = 0;
    // The priority of its active port (0 without ports): how the server ranks its inputs.
    int priority = 0;

    // Whether it can be recorded as a microphone.
    bool isMicrophone() const { return !isMonitor && sampleRate > 0; }

    bool operator==(const Source &) const = default;
};

struct ServerState
{
    QString defaultSource;
    // In the order the server added them.
    QList<Source> sources;

    // The source of that name (empty: the default source); nothing when there is none.
    std::optional<Source> source(const QString &name) const;
    // The microphone a recording from `name` (empty: the default input) records: nothing when
    // there is no such input or it is the monitor of an output, which is never recorded,
    // whether it was chosen or is what the default input fell back to.
    std::optional<Source> microphone(const QString &name) const;

    bool operator==(const ServerState &) const = default;
};

// Logged once the connection has the server's first answer, which start-up is busy with.
inline constexpr const char *connectedLog = "Sound server connected";
// A record stream's reads are timed by the server's reports from then on: after the program was
// held still they parted from the interpolated time, the server having dropped audio.
inline constexpr const char *droppedWhileHeldLog
    = "Sound server dropped audio while Tavro was held still: timing parted";

// The server's inputs and its default input as the server last told them; nothing while no
// server is connected. Never waits on the server, but for the process's first look, which gives
// the first connection up to half a second to be made.
std::optional<ServerState> state();
// Whether there is a server to talk to.
enum class Presence {
    // Connected, and it answered.
    answering,
    // None: nothing listens where the server would, or it refused the connection.
    absent,
    // One took the connection but has not answered it for a moment: held still, or hung. The
    // connection waits on, so such a server that comes back is answering again.
    notAnswering,
};
// What the connection last found of the server. Never waits on the server, but for the process's
// first look, as `state()`.
Presence presence();
// What the server is now: a connected server is asked for a round trip, and one that does not
// answer it within half a second is told as not answering (a server held still or hung keeps the
// connection as it was). Waits that long at most, and not again while that round trip is still
// unanswered.
Presence checkPresence();
// Waits up to `timeout` for the outcome of the process's first connection (the server's first
// answer, or the connection failing); true once it is known.
bool waitForFirstAnswer(std::chrono::milliseconds timeout);
// How long the connection's thread, through which every stream's audio comes, has waited for a
// processor (seconds); none where that cannot be read.
std::optional<double> connectionThreadWaitedSeconds();

// Calls `changed` after every change of the state or the presence (a server found, lost or not
// answering, an input added, removed or changed, another default input), on the connection's
// thread, or on the one whose checkPresence() found the server not answering: it must return at
// once and must not make or end a watch. Once the watch is destroyed no call is running and none
// comes.
class StateWatch
{
public:
    explicit StateWatch(std::function<void()> changed);
    ~StateWatch();
    StateWatch(const StateWatch &) = delete;
    StateWatch &operator=(const StateWatch &) = delete;

private:
    quint64 m_id;
};

// Ends a wait for the sound server early, from any thread.
class Interrupt
{
public:
    void raise();
    void clear() { m_raised = false; }
    bool isRaised() const { return m_raised; }

private:
    std::atomic<bool> m_raised = false;
};

// Records from one microphone, handed over as 32-bit float samples.
class RecordStream
{
public:
    // Records from the microphone `source` names (empty: the default input, resolved to its
    // name now). Nothing, with the reason in `error`, when there is no server or that input is
    // missing or the monitor of an output. Does not wait for the server: a failure after this
    // returned ends the reads. The stream stays on that input: when the input goes, the
    // recording ends rather than follow the server to whatever it falls back to.
    static std::unique_ptr<RecordStream> open(const QString &source, int sampleRate, int channels, QString *error);
    ~RecordStream();
    RecordStream(const RecordStream &) = delete;
    RecordStream &operator=(const RecordStream &) = delete;

    // Waits for exactly `bytes` bytes. False, with the reason in `error`, when the server or the
    // source went away, or the server stopped answering while the stream sent nothing; false with
    // no reason once interrupted and the bytes are not there without waiting. `capturedAt`, when
    // given, becomes the time at which the first of those bytes was captured (seconds of the
    // monotonic clock, as the server's timing tells it; NaN while the server has not told it yet),
    // however long the bytes waited to be read. Where the server dropped audio for want of room,
    // the bytes it kept from before the drop are timed as if the drop came before them, once it
    // has reported since: the reader tells them apart.
    bool read(void *data, size_t bytes, QString *error, double *capturedAt = nullptr);
    // From any thread: a read waiting for audio returns at once, and so does every later one
    // that would have to wait.
    void interrupt();
    // Once a read failed: whether the server went away or stopped answering, rather than the
    // source.
    bool serverStopped() const;

    // What the stream has been sent lately, kept by the connection's thread.
    struct Quiet;

private:
    RecordStream(pa_stream *stream, std::unique_ptr<Quiet> quiet);
    // Under the loop's lock: when the next byte to be read was captured, `bytesBefore` bytes
    // being still to read before those the stream holds.
    double nextByteCapturedAt(qsizetype bytesBefore);
    pa_stream *m_stream;
    // A timing report asked for because the last one was too old, while under way.
    pa_operation *m_timingRequest = nullptr;
    // Reads are timed by the server's reports rather than the interpolated time, since the two
    // parted.
    bool m_timedByReports = false;
    // A report from before the program was held still was seen, and no fresh one since.
    bool m_heldStill = false;
    // When the last read looked at the time (seconds of the monotonic clock).
    double m_lookedAt = std::numeric_limits<double>::quiet_NaN();
    std::unique_ptr<Quiet> m_quiet;
    Interrupt m_interrupt;
    // A read's 16-bit samples, as the server sent them.
    QByteArray m_wire;
    // What the last piece the server delivered held beyond the read it came for.
    QByteArray m_leftover;
    qsizetype m_leftoverRead = 0;
};

// Plays interleaved 32-bit float samples on the default output and returns once they have been
// played, or as soon as `interrupt` is raised. False when there is no server to play on.
bool play(const QByteArray &samples, int sampleRate, int channels, const Interrupt &interrupt);

} // namespace PulseAudio
