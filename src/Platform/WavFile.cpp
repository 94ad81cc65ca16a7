#include "Platform/WavFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <cstdio>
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

// The formats a recording can have (see WavFile.h): the capture's rate and channels, whatever
// the sound card.
constexpr double kLeastRate = 1000;
constexpr double kGreatestRate = 384000;
constexpr int kMostChannels = 32;

bool plausible(const AudioFormat &format)
{
    return format.sampleRate >= kLeastRate && format.sampleRate <= kGreatestRate && format.channelCount >= 1
        && format.channelCount <= kMostChannels;
}

// What a file's chunks before its samples say, and where the samples are.
struct Header
{
    AudioFormat format;
    quint16 encoding = 0;
    int bits = 0;
    int blockAlign = 0;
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
    // A whole file holds its RIFF chunk, perhaps but for the padding byte of its last chunk.
    const qint64 riffEnd = 8 + qint64(u32(riff, 4));
    if (riffEnd > size + 1)
        return std::nullopt;
    const qint64 end = std::min(size, riffEnd);
    Header header;
    bool haveFormat = false;
    qint64 at = 12;
    while (at + 8 <= end) {
        const QByteArray chunk = readAt(at, 8);
        if (chunk.size() < 8)
            return std::nullopt;
        const QByteArray id = chunk.first(4);
        const qint64 length = u32(chunk, 4);
        const qint64 body = at + 8;
        if (body + length > end)
            return std::nullopt;
        if (id == "fmt ") {
            if (length < 16)
                return std::nullopt;
            const QByteArray format = readAt(body, std::min<qint64>(length, 26));
            if (format.size() < 16)
                return std::nullopt;
            header.encoding = u16(format, 0);
            header.format.channelCount = u16(format, 2);
            header.format.sampleRate = double(u32(format, 4));
            header.blockAlign = u16(format, 12);
            header.bits = u16(format, 14);
            if (header.encoding == kFormatExtensible && length >= 26 && format.size() >= 26)
                header.encoding = u16(format, 24);
            haveFormat = true;
        } else if (id == "data") {
            const bool supported
                = (header.encoding == kFormatPCM
                      && (header.bits == 8 || header.bits == 16 || header.bits == 24 || header.bits == 32))
                || (header.encoding == kFormatFloat && header.bits == 32);
            if (!haveFormat || !supported || !plausible(header.format) || header.blockAlign != header.bytesPerFrame())
                return std::nullopt;
            header.dataOffset = body;
            header.dataSize = length;
            return header;
        } else if (length <= kLargestKeptChunk) {
            header.chunks.insert(id, readAt(body, length));
        }
        at = body + length + (length & 1);
    }
    return std::nullopt;
}

// How many samples are converted and written at a time.
constexpr qsizetype kSamplesPerWrite = 65536;

template <typename T> void appendLittleEndian(QByteArray &out, T value)
{
    const T little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&little), sizeof little);
}

// The whole of `data` into the file `fd`; 0, or the error that stopped it.
int writeAll(int fd, QByteArrayView data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t done = ::write(fd, data.data() + written, size_t(data.size() - written));
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return errno;
        if (done == 0)
            return EIO;
        written += done;
    }
    return 0;
}

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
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

// Names the whole file `temporary` in `folder` `name`, never in place of another file; 0, or the
// error that stopped it. A rename that refuses an existing name first; where the file system has
// none (some FUSE file systems), a hard link; where it has no hard links either (vfat, exFAT,
// those FUSE ones), a rename once the name is found free: the name is a session's own, and no
// one else writes it.
int nameWhole(int folder, const QByteArray &temporary, const QByteArray &name)
{
    if (::renameat2(folder, temporary.constData(), folder, name.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    if (::linkat(folder, temporary.constData(), folder, name.constData(), 0) == 0) {
        ::unlinkat(folder, temporary.constData(), 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
        return errno;
    struct stat existing
    {
    };
    if (::fstatat(folder, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::renameat(folder, temporary.constData(), folder, name.constData()) == 0 ? 0 : errno;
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

std::optional<QByteArray> WavFile::pcm16Header(
    const AudioFormat &format, qint64 dataSize, const QList<std::pair<QByteArray, QByteArray>> &chunks, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!plausible(format)) {
        return fail(QStringLiteral("no recording has %1 channels at %2 Hz")
                        .arg(format.channelCount)
                        .arg(format.sampleRate, 0, 'f', 0));
    }
    const quint16 channels = quint16(format.channelCount);
    const quint32 rate = quint32(format.sampleRate);
    QByteArray header("RIFF\0\0\0\0WAVEfmt ", 16);
    appendLittleEndian<quint32>(header, 16);
    appendLittleEndian<quint16>(header, kFormatPCM);
    appendLittleEndian<quint16>(header, channels);
    appendLittleEndian<quint32>(header, rate);
    appendLittleEndian<quint32>(header, rate * channels * quint32(sizeof(qint16)));
    appendLittleEndian<quint16>(header, quint16(channels * sizeof(qint16)));
    appendLittleEndian<quint16>(header, 16);
    for (const auto &[id, bytes] : chunks) {
        if (id.size() != 4 || id == "data" || id == "fmt " || bytes.size() > kLargestKeptChunk) {
            return fail(QStringLiteral("a WAV file has no chunk \"%1\" of %2 bytes")
                            .arg(QString::fromLatin1(id))
                            .arg(bytes.size()));
        }
        header.append(id);
        appendLittleEndian<quint32>(header, quint32(bytes.size()));
        header.append(bytes);
        // Every chunk starts at an even offset.
        if (bytes.size() & 1)
            header.append('\0');
    }
    header.append("data", 4);
    const qint64 riffSize = header.size() + 4 - 8 + dataSize;
    if (riffSize > std::numeric_limits<quint32>::max())
        return fail(QStringLiteral("the recording is too long for a WAV file"));
    appendLittleEndian<quint32>(header, quint32(dataSize));
    qToLittleEndian(quint32(riffSize), header.data() + 4);
    return header;
}

qint16 WavFile::int16Of(float sample)
{
    const float scaled = std::clamp(sample * 32768.0f, -32768.0f, 32767.0f);
    return qint16(std::lrintf(std::isnan(scaled) ? 0.0f : scaled));
}

void WavFile::appendPcm16(QByteArray &out, QByteArrayView floatPCM)
{
    const qsizetype count = floatPCM.size() / qsizetype(sizeof(float));
    const qsizetype start = out.size();
    out.resize(start + count * qsizetype(sizeof(qint16)));
    for (qsizetype i = 0; i < count; ++i) {
        float sample;
        std::memcpy(&sample, floatPCM.data() + i * qsizetype(sizeof sample), sizeof sample);
        const qint16 value = qToLittleEndian(int16Of(sample));
        std::memcpy(out.data() + start + i * qsizetype(sizeof value), &value, sizeof value);
    }
}

bool WavFile::write(const QString &path, const AudioFormat &format,
    const QList<std::pair<QByteArray, QByteArray>> &chunks, QByteArrayView samples, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Whole frames only; a format without channels is refused by the header.
    const qint64 count = format.channelCount > 0 ? samples.size() / format.bytesPerFrame() * format.channelCount : 0;
    const std::optional<QByteArray> header = pcm16Header(format, count * qint64(sizeof(qint16)), chunks, error);
    if (!header)
        return false;

    // The folder is not taken through a link of its name; every name below is in it.
    const QFileInfo target(path);
    const QByteArray name = QFile::encodeName(target.fileName());
    const int folder
        = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return fail(reason(errno));
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });
    // Hidden and ending otherwise than the file's own name: no one looking for such files takes
    // it for one while it is written.
    QByteArray temporary;
    int fd = -1;
    int failure = 0;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temporary = '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        // For the user alone from its creation, and never written through a link.
        fd = ::openat(
            folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        failure = fd < 0 ? errno : 0;
        if (fd < 0 && failure != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(reason(failure));
    failure = writeAll(fd, *header);
    QByteArray piece;
    for (qint64 first = 0; failure == 0 && first < count; first += kSamplesPerWrite) {
        const qsizetype pieceCount = qsizetype(std::min<qint64>(kSamplesPerWrite, count - first));
        piece.clear();
        appendPcm16(piece, samples.sliced(first * qsizetype(sizeof(float)), pieceCount * qsizetype(sizeof(float))));
        failure = writeAll(fd, piece);
    }
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    // Named only once whole, and never in place of another file.
    if (failure == 0)
        failure = nameWhole(folder, temporary, name);
    if (failure != 0) {
        ::unlinkat(folder, temporary.constData(), 0);
        return fail(reason(failure));
    }
    // The file is whole and named: a folder that fails to sync its name (or has no sync for it)
    // may lose the name in a crash, which deleting the file would only make certain.
    ::fsync(folder);
    return true;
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
