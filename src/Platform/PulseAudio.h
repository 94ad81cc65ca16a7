#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

struct pa_simple;

// The sound server (PulseAudio, or PipeWire through its PulseAudio service), reached through
// libpulse with a connection of its own for each use. Qt Multimedia 6.4 connects once per
// process and never again after the server was missing at start or went away, which would
// leave the microphone and the cues dead until a restart.
namespace PulseAudio {

struct Source
{
    QString name;
    QString description;
    // A monitor replays what an output plays; it is not a microphone.
    bool isMonitor = false;
    int sampleRate = 0;
    int channels = 0;
};

struct ServerState
{
    QString defaultSource;
    QList<Source> sources;

    // The source of that name (empty: the default source); nothing when there is none.
    std::optional<Source> source(const QString &name) const;
};

// The server's inputs and its default input; nothing when no server answers within a second.
std::optional<ServerState> query();

// Records 32-bit float samples from one source.
class RecordStream
{
public:
    // Empty `source`: the server's default input. Nothing, with the reason in `error`, when
    // the stream cannot be opened.
    static std::unique_ptr<RecordStream> open(const QString &source, int sampleRate, int channels, QString *error);
    ~RecordStream();
    RecordStream(const RecordStream &) = delete;
    RecordStream &operator=(const RecordStream &) = delete;

    // Waits for exactly `bytes` bytes. False, with the reason in `error`, when the server or
    // the source went away.
    bool read(void *data, size_t bytes, QString *error);

private:
    explicit RecordStream(pa_simple *stream);
    pa_simple *m_stream;
};

// Plays interleaved 32-bit float samples on the default output and returns once they have been
// played, or as soon as `interrupt` turns true. False when there is no server to play on.
bool play(const QByteArray &samples, int sampleRate, int channels, const std::atomic<bool> &interrupt);

} // namespace PulseAudio
