#pragma once

#include "Foundation/AudioFormat.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

// Reads RIFF/WAVE files of integer PCM (8, 16, 24 or 32 bits) or 32-bit float PCM into
// interleaved 32-bit float samples, and writes recordings as 16-bit PCM; its free functions may be
// called from any thread. A file whose header no recording could have is no WAV file here: a
// sample rate outside 1,000 to 384,000 Hz (below, no speech is left; above, no sound server
// records), no channels or more than 32 (the most a sound server gives), a frame size other than
// its channels' samples, a chunk or a RIFF size that runs past the end of the file (a file cut
// short), or a RIFF size that does not hold its samples.
struct WavAudio
{
    AudioFormat format;
    // Interleaved floats, nominal full scale -1.0 to 1.0.
    QByteArray samples;

    qsizetype frameCount() const { return format.channelCount ? samples.size() / format.bytesPerFrame() : 0; }
    double duration() const { return format.sampleRate > 0 ? double(frameCount()) / format.sampleRate : 0; }
};

namespace WavFile {

std::optional<WavAudio> parse(QByteArrayView file);
std::optional<WavAudio> read(const QString &path);

// Writes `samples` (interleaved floats of `format`, whole frames) as a 16-bit PCM WAV file at
// `path`, with `chunks` (a four-letter id and its bytes, in this order) before the samples. The
// file is the user's alone from its creation and never written through a link; it is written
// whole under a hidden name of its own in the same folder, synced, and only then given its name,
// which it never takes from an existing file (a link included), so that no reader ever sees a
// part of it under that name. False, with the reason in `error`, when it could not be written;
// nothing is left behind then. Converts a piece at a time: the samples are not held twice.
bool write(const QString &path, const AudioFormat &format, const QList<std::pair<QByteArray, QByteArray>> &chunks,
    QByteArrayView samples, QString *error = nullptr);

// The one 16-bit PCM encoding of this program, for the recordings it keeps and for the audio it
// sends to be transcribed.

// The header of a 16-bit PCM WAV file of `format` whose samples take `dataSize` bytes, with
// `chunks` (as for write()) before the samples; none, with the reason in `error`, when no
// recording has such a file or it is too long for a WAV file.
std::optional<QByteArray> pcm16Header(const AudioFormat &format, qint64 dataSize,
    const QList<std::pair<QByteArray, QByteArray>> &chunks = {}, QString *error = nullptr);

// A float sample (full scale -1.0 to 1.0) as a signed 16-bit sample, rounded and clipped.
qint16 int16Of(float sample);

// Appends the floats of `floatPCM` to `out` as little-endian signed 16-bit samples.
void appendPcm16(QByteArray &out, QByteArrayView floatPCM);

} // namespace WavFile

// A WAV file read a piece at a time, for a recording too long to hold whole: its header when it
// is opened, its samples as they are asked for. Only a regular file is read, opened without
// following a link and without waiting (a FIFO under the file's name would hold an open for
// good). Used from one thread at a time.
class WavFileReader
{
public:
    // Opens the file at `path`; none when it is no regular file (`regular` then says false) or no
    // WAV file of a kind read here.
    static std::unique_ptr<WavFileReader> open(const QString &path, bool *regular = nullptr);
    ~WavFileReader();
    WavFileReader(const WavFileReader &) = delete;
    WavFileReader &operator=(const WavFileReader &) = delete;

    AudioFormat format() const { return m_format; }
    qint64 frameCount() const { return m_frames; }
    double duration() const { return m_format.sampleRate > 0 ? double(m_frames) / m_format.sampleRate : 0; }
    QDateTime lastModified() const { return m_modified; }
    // A small chunk of the file before its samples (other than "fmt "), by its four-letter id;
    // none when the file has none of that id.
    std::optional<QByteArray> chunk(QByteArrayView id) const;

    // The next `frames` frames at most, as interleaved floats; empty once every frame has been
    // read, none when the file could not be read.
    std::optional<QByteArray> read(qint64 frames);

private:
    WavFileReader() = default;

    int m_fd = -1;
    AudioFormat m_format;
    quint16 m_encoding = 0;
    int m_bits = 0;
    qint64 m_dataOffset = 0;
    qint64 m_frames = 0;
    qint64 m_framesRead = 0;
    QDateTime m_modified;
    QMap<QByteArray, QByteArray> m_chunks;
};
