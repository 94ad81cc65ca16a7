#include "Platform/WavFile.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint16 kFormatPCM = 1;
constexpr quint16 kFormatFloat = 3;
constexpr quint16 kFormatExtensible = 0xFFFE;
// The largest chunk before the samples that is kept for chunk().
constexpr qint64 kLargestKeptChunk = 4096;

quint16 u16(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.data() + at);
}

quint32 u32(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.data() + at);
}

float sampleAt(const uchar *p, quint16 encoding, int bits)
{
    if (encoding == kFormatFloat) {
        float value;
        std::memcpy(&value, p, 4);
        return value;
    }
    switch (bits) {
    case 8:
        return (float(p[0]) - 128.0f) / 128.0f;
    case 16:
        return float(qFromLittleEndian<qint16>(p)) / 32768.0f;
    case 24: {
        const qint32 value = qint32(quint32(p[0]) << 8 | quint32(p[1]) << 16 | quint32(p[2]) << 24) >> 8;
        return float(value) / 8388608.0f;
    }
    default:
        return float(double(qFromLittleEndian<qint32>(p)) / 2147483648.0);
    }
}

// What a file's chunks before its samples say, and where the samples are.
struct Header
{
    AudioFormat format;
    quint16 encoding = 0;
    int bits = 0;
    qint64 dataOffset = 0;
    qint64 dataSize = 0;
    QMap<QByteArray, QByteArray> chunks;

    int bytesPerSample() const { return bits / 8; }
    qint64 bytesPerFrame() const { return qint64(bytesPerSample()) * format.channelCount; }
};

// Reads the header of a file of `size` bytes through `readAt` (its bytes from an offset, as many as
// there are up to a length); none when it is no WAV file of a supported kind.
std::optional<Header> parseHeader(qint64 size, const std::function<QByteArray(qint64, qint64)> &readAt)
{
    const QByteArray riff = readAt(0, 12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.sliced(8, 4) != "WAVE")
        return std::nullopt;
    Header header;
    bool haveFormat = false;
    qint64 at = 12;
    while (at + 8 <= size) {
        const QByteArray chunk = readAt(at, 8);
        if (chunk.size() < 8)
            return std::nullopt;
        const QByteArray id = chunk.first(4);
        const qint64 length = u32(chunk, 4);
        const qint64 body = at + 8;
        if (id == "fmt " && length >= 16) {
            const QByteArray format = readAt(body, std::min<qint64>(length, 26));
            if (format.size() < 16)
                return std::nullopt;
            header.encoding = u16(format, 0);
            header.format.channelCount = u16(format, 2);
            header.format.sampleRate = double(u32(format, 4));
            header.bits = u16(format, 14);
            if (header.encoding == kFormatExtensible && length >= 26 && format.size() >= 26)
                header.encoding = u16(format, 24);
            haveFormat = true;
        } else if (id == "data" && haveFormat) {
            const bool supported
                = (header.encoding == kFormatPCM
                      && (header.bits == 8 || header.bits == 16 || header.bits == 24 || header.bits == 32))
                || (header.encoding == kFormatFloat && header.bits == 32);
            if (!supported || header.format.channelCount < 1 || !(header.format.sampleRate > 0))
                return std::nullopt;
            header.dataOffset = body;
            header.dataSize = std::min<qint64>(length, size - body);
            return header;
        } else if (length <= kLargestKeptChunk) {
            header.chunks.insert(id, readAt(body, length));
        }
        at = body + length + (length & 1);
    }
    return std::nullopt;
}

// `frames` frames of `in`, as interleaved floats.
QByteArray floatsOf(const uchar *in, qint64 frames, const Header &header)
{
    const qint64 samples = frames * header.format.channelCount;
    QByteArray floats(samples * qsizetype(sizeof(float)), Qt::Uninitialized);
    auto *out = reinterpret_cast<float *>(floats.data());
    const int step = header.bytesPerSample();
    for (qint64 i = 0; i < samples; ++i)
        out[i] = sampleAt(in + i * step, header.encoding, header.bits);
    return floats;
}

// The bytes of the file `fd` from `at` on, `length` of them or as many as it has.
QByteArray readAt(int fd, qint64 at, qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, bytes.data() + done, size_t(length - done), off_t(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

} // namespace

std::optional<WavAudio> WavFile::parse(QByteArrayView file)
{
    const std::optional<Header> header = parseHeader(file.size(), [file](qint64 at, qint64 length) {
        if (at >= file.size())
            return QByteArray();
        return file.sliced(at, std::min<qint64>(length, file.size() - at)).toByteArray();
    });
    if (!header)
        return std::nullopt;
    const qint64 frames = header->dataSize / header->bytesPerFrame();
    WavAudio audio;
    audio.format = header->format;
    audio.samples = floatsOf(reinterpret_cast<const uchar *>(file.data() + header->dataOffset), frames, *header);
    return audio;
}

std::optional<WavAudio> WavFile::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(file.readAll());
}

std::unique_ptr<WavFileReader> WavFileReader::open(const QString &path, bool *regular)
{
    if (regular)
        *regular = false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<WavFileReader> reader(new WavFileReader);
    reader->m_fd = fd;
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    if (regular)
        *regular = true;
    reader->m_modified
        = QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000);
    const std::optional<Header> header
        = parseHeader(status.st_size, [fd](qint64 at, qint64 length) { return readAt(fd, at, length); });
    if (!header)
        return nullptr;
    reader->m_format = header->format;
    reader->m_encoding = header->encoding;
    reader->m_bits = header->bits;
    reader->m_dataOffset = header->dataOffset;
    reader->m_frames = header->dataSize / header->bytesPerFrame();
    reader->m_chunks = header->chunks;
    return reader;
}

WavFileReader::~WavFileReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<QByteArray> WavFileReader::chunk(QByteArrayView id) const
{
    const auto found = m_chunks.constFind(id.toByteArray());
    if (found == m_chunks.cend())
        return std::nullopt;
    return *found;
}

std::optional<QByteArray> WavFileReader::read(qint64 frames)
{
    Header header;
    header.format = m_format;
    header.encoding = m_encoding;
    header.bits = m_bits;
    const qint64 count = std::clamp<qint64>(m_frames - m_framesRead, 0, std::max<qint64>(frames, 0));
    const qint64 length = count * header.bytesPerFrame();
    const QByteArray bytes = readAt(m_fd, m_dataOffset + m_framesRead * header.bytesPerFrame(), length);
    if (bytes.size() < length)
        return std::nullopt;
    m_framesRead += count;
    return floatsOf(reinterpret_cast<const uchar *>(bytes.constData()), count, header);
}
