#include "Services/Transcription/AudioEncoding.h"

#include "Platform/Resampler.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kUploadRate = 16000.0;
constexpr float kSilenceDecibels = -160.0f;
// The largest data size whose RIFF chunk size (data + 36) still fits in 32 bits.
constexpr qint64 kMaxDataSize = qint64(std::numeric_limits<quint32>::max()) - 36;

float floatAt(const char *bytes, qsizetype index)
{
    float value;
    std::memcpy(&value, bytes + index * qsizetype(sizeof(float)), sizeof(float));
    return value;
}

template <typename T> void appendLittleEndian(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

} // namespace

std::vector<float> AudioEncoding::downmixedToMono(QByteArrayView floatPCM, int channels)
{
    std::vector<float> mono;
    if (channels < 1)
        return mono;
    const qsizetype frames = floatPCM.size() / (qsizetype(sizeof(float)) * channels);
    mono.resize(size_t(frames));
    const char *bytes = floatPCM.data();
    const float divisor = float(channels);
    for (qsizetype frame = 0; frame < frames; ++frame) {
        float sum = 0;
        for (int channel = 0; channel < channels; ++channel)
            sum += floatAt(bytes, frame * channels + channel);
        mono[size_t(frame)] = sum / divisor;
    }
    return mono;
}

qint16 AudioEncoding::toInt16(float sample)
{
    const float scaled = std::clamp(sample * 32768.0f, -32768.0f, 32767.0f);
    return qint16(std::lrintf(std::isnan(scaled) ? 0.0f : scaled));
}

void AudioEncoding::applyGain(std::vector<float> &samples)
{
    float peak = 0;
    for (const float sample : samples)
        peak = std::max(peak, std::fabs(sample));
    if (!(peak > 0.003f && peak < 0.25f))
        return;
    const float gain = std::min(8.0f, 0.5f / peak);
    for (float &sample : samples)
        sample *= gain;
}

QByteArray AudioEncoding::header(qint64 dataSize, quint32 sampleRate, quint16 channels)
{
    QByteArray out;
    out.reserve(44);
    out.append("RIFF", 4);
    appendLittleEndian<quint32>(out, quint32(dataSize + 36));
    out.append("WAVEfmt ", 8);
    appendLittleEndian<quint32>(out, 16);
    appendLittleEndian<quint16>(out, 1);
    appendLittleEndian<quint16>(out, channels);
    appendLittleEndian<quint32>(out, sampleRate);
    appendLittleEndian<quint32>(out, sampleRate * channels * 2);
    appendLittleEndian<quint16>(out, quint16(channels * 2));
    appendLittleEndian<quint16>(out, 16);
    out.append("data", 4);
    appendLittleEndian<quint32>(out, quint32(dataSize));
    return out;
}

std::optional<QByteArray> AudioEncoding::wav16kMono(QByteArrayView floatPCM, double sampleRate, int channels)
{
    if (channels < 1 || !(sampleRate > 0) || !std::isfinite(sampleRate))
        return std::nullopt;
    std::vector<float> mono = downmixedToMono(floatPCM, channels);
    if (mono.empty())
        return std::nullopt;
    applyGain(mono);

    // Always converted, also at 16 kHz already: one path for every input.
    const std::vector<float> resampled
        = Resampler::resample(mono.data(), qsizetype(mono.size()), sampleRate, kUploadRate);
    const qint64 dataSize = qint64(resampled.size()) * 2;
    if (resampled.empty() || dataSize > kMaxDataSize)
        return std::nullopt;

    QByteArray wav = header(dataSize, quint32(kUploadRate), 1);
    wav.reserve(44 + dataSize);
    for (const float sample : resampled)
        appendLittleEndian<qint16>(wav, toInt16(sample));
    return wav;
}

float AudioEncoding::loudestWindowDecibels(QByteArrayView floatPCM, double sampleRate, int channels)
{
    const qsizetype channelsUsed = channels >= 2 ? channels : 1;
    qsizetype windowFrames = qsizetype(sampleRate * 0.05);
    if (windowFrames < 2)
        windowFrames = 1;
    const qsizetype windowLength = windowFrames * channelsUsed;
    const qsizetype sampleCount = floatPCM.size() / qsizetype(sizeof(float));
    if (sampleCount == 0)
        return kSilenceDecibels;

    const char *bytes = floatPCM.data();
    float loudest = 0;
    for (qsizetype start = 0; start < sampleCount; start += windowLength) {
        const qsizetype end = std::min(start + windowLength, sampleCount);
        float sum = 0;
        for (qsizetype i = start; i < end; ++i) {
            const float sample = floatAt(bytes, i);
            sum += sample * sample;
        }
        const float meanSquare = sum / float(end - start);
        if (loudest <= meanSquare)
            loudest = meanSquare;
    }
    return loudest > 0 ? 10.0f * std::log10(loudest) : kSilenceDecibels;
}
