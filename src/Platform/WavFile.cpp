#include "Platform/WavFile.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace {

constexpr quint16 kFormatPCM = 1;
constexpr quint16 kFormatFloat = 3;
constexpr quint16 kFormatExtensible = 0xFFFE;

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

} // namespace

std::optional<WavAudio> WavFile::parse(QByteArrayView file)
{
    if (file.size() < 12 || file.first(4) != "RIFF" || file.sliced(8, 4) != "WAVE")
        return std::nullopt;
    quint16 encoding = 0;
    int channels = 0;
    quint32 rate = 0;
    int bits = 0;
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= file.size()) {
        const QByteArrayView id = file.sliced(at, 4);
        const qsizetype size = u32(file, at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= file.size()) {
            encoding = u16(file, body);
            channels = u16(file, body + 2);
            rate = u32(file, body + 4);
            bits = u16(file, body + 14);
            if (encoding == kFormatExtensible && size >= 26 && body + 26 <= file.size())
                encoding = u16(file, body + 24);
            haveFormat = true;
        } else if (id == "data" && haveFormat) {
            const bool supported = (encoding == kFormatPCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32))
                || (encoding == kFormatFloat && bits == 32);
            if (!supported || channels < 1 || rate == 0)
                return std::nullopt;
            const qsizetype available = std::min<qsizetype>(size, file.size() - body);
            const int bytesPerSample = bits / 8;
            const qsizetype frames = available / (bytesPerSample * channels);
            WavAudio audio;
            audio.format = { double(rate), channels };
            audio.samples.resize(frames * channels * qsizetype(sizeof(float)));
            auto *out = reinterpret_cast<float *>(audio.samples.data());
            const auto *in = reinterpret_cast<const uchar *>(file.data() + body);
            for (qsizetype i = 0; i < frames * channels; ++i)
                out[i] = sampleAt(in + i * bytesPerSample, encoding, bits);
            return audio;
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

std::optional<WavAudio> WavFile::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(file.readAll());
}
