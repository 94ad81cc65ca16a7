/*
 * Turns interleaved float samples into a 16 kHz mono WAV for upload, and measures how loud a
 * recording gets. The encoding is a chain: mix to mono, lift quiet speech, resample, then write
 * 16-bit samples behind a header; a step that yields nothing ends it with no result. The loudness
 * measure stands apart and reads the raw input, before mixing and gain.
 */
#include "Services/Transcription/AudioEncoding.h"

#include "Platform/Resampler.h"
#include "Platform/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kUploadRate = 16000.0;
constexpr float kSilenceDecibels = -160.0f;

float floatAt(const char *bytes, qsizetype index)
{
    float value;
    // Copied rather than cast, since a byte view need not be aligned for float.
    std::memcpy(&value, bytes + index * qsizetype(sizeof(float)), sizeof(float));
    return value;
}

} // namespace

std::vector<float> AudioEncoding::downmixedToMono(QByteArrayView floatPCM, int channels)
{
    std::vector<float> mono;
    if (channels < 1)
        return mono;
    // Integer division drops an incomplete last frame: 20 bytes of stereo make 2 frames, and the
    // last 4 bytes are ignored.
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

void AudioEncoding::applyGain(std::vector<float> &samples)
{
    float peak = 0;
    for (const float sample : samples)
        peak = std::max(peak, std::fabs(sample));
    // Near silence is left alone so that noise is not lifted, and so is audio that is already loud
    // enough.
    if (!(peak > 0.003f && peak < 0.25f))
        return;
    // A peak of 0.1 gets gain 5 and ends at 0.5; a peak of 0.01 would need 50, is held to 8 and
    // ends at 0.08. No sample passes 0.5, so the gain cannot cause clipping.
    const float gain = std::min(8.0f, 0.5f / peak);
    for (float &sample : samples)
        sample *= gain;
}

std::optional<QByteArray> AudioEncoding::wav16kMono(QByteArrayView floatPCM, double sampleRate, int channels)
{
    // The negated comparison also turns away NaN, which a plain `sampleRate <= 0` would let
    // through.
    if (channels < 1 || !(sampleRate > 0) || !std::isfinite(sampleRate))
        return std::nullopt;
    std::vector<float> mono = downmixedToMono(floatPCM, channels);
    if (mono.empty())
        return std::nullopt;
    applyGain(mono);

    // Always converted, also at 16 kHz already: one path for every input.
    const std::vector<float> resampled
        = Resampler::resample(mono.data(), qsizetype(mono.size()), sampleRate, kUploadRate);
    if (resampled.empty())
        return std::nullopt;
    const qint64 dataSize = qint64(resampled.size()) * qint64(sizeof(qint16));
    std::optional<QByteArray> wav = WavFile::pcm16Header({ kUploadRate, 1 }, dataSize);
    if (!wav)
        return std::nullopt;
    wav->reserve(wav->size() + dataSize);
    WavFile::appendPcm16(*wav,
        QByteArrayView(reinterpret_cast<const char *>(resampled.data()), qsizetype(resampled.size() * sizeof(float))));
    return wav;
}

float AudioEncoding::loudestWindowDecibels(QByteArrayView floatPCM, double sampleRate, int channels)
{
    const qsizetype channelsUsed = channels >= 2 ? channels : 1;
    qsizetype windowFrames = qsizetype(sampleRate * 0.05);
    // At least one frame, because a window length of zero would keep the loop below from
    // advancing.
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
        // Divided by the window's real length, so a short last window is not understated.
        const float meanSquare = sum / float(end - start);
        if (loudest <= meanSquare)
            loudest = meanSquare;
    }
    // The mean square is a power, hence the factor 10: 0.01 gives -20 dB. Zero has no finite
    // logarithm and gets the silence floor.
    return loudest > 0 ? 10.0f * std::log10(loudest) : kSilenceDecibels;
}
