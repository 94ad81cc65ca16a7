#pragma once

#include "Foundation/AudioFormat.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

// Reads RIFF/WAVE files of integer PCM (8, 16, 24 or 32 bits) or 32-bit float PCM into
// interleaved 32-bit float samples.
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
