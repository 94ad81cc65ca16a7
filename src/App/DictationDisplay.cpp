/*
 * Reduces a chunk's float samples to one meter level: their root mean square in decibels, scaled
 * linearly and clamped.
 */
#include "App/DictationDisplay.h"

#include "Core/Audio/AudioChunk.h"

#include <cmath>
#include <cstring>

double DictationDisplay::audioLevel(const AudioChunk &chunk)
{
    const qsizetype count = chunk.data.size() / qsizetype(sizeof(float));
    if (count == 0)
        return 0;
    // The bytes may sit at any address: read each sample by copying it out.
    const char *bytes = chunk.data.constData();
    double sumOfSquares = 0;
    for (qsizetype i = 0; i < count; ++i) {
        float sample;
        std::memcpy(&sample, bytes + i * qsizetype(sizeof(float)), sizeof(float));
        sumOfSquares += double(sample) * double(sample);
    }
    const double rms = std::sqrt(sumOfSquares / double(count));
    // Negated so that a NaN, from a NaN sample, also gives 0.
    if (!(rms > 0))
        return 0;
    // An rms of 0.1 is -20 dB: (-20 + 52) / 34 gives about 0.94.
    const double level = (20 * std::log10(rms) + 52) / 34;
    if (level <= 0)
        return 0;
    return level > 1 ? 1 : level;
}
