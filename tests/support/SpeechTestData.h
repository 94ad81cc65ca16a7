#pragma once

#include "Core/Audio/AudioChunk.h"
#include "Platform/WavFile.h"

#include <QList>
#include <QString>
#include <QStringList>

// The LibriVox clips of Debian's pocketsphinx-testdata with their reference transcriptions,
// and the measures that compare a transcript with a reference.
namespace SpeechTestData {

struct Clip
{
    QString id;
    QString path;
    // Lower-case words, as the reference transcription spells them.
    QString reference;
};

QList<Clip> librivoxClips();
// The clip as a capture would hold it: interleaved floats resampled to `sampleRate`.
QByteArray captured(const Clip &clip, double sampleRate, int channels = 1);
// `data` cut into chunks of `frames` frames, numbered and timed as a capture numbers them.
QList<AudioChunk> chunked(const QByteArray &data, const AudioFormat &format, qsizetype frames = 4096);
// Seconds of digital silence.
QByteArray silence(double seconds, const AudioFormat &format);
// Seconds of a 300 Hz tone on every channel, loud enough to be taken for speech.
QByteArray tone(double seconds, const AudioFormat &format, float amplitude = 0.2f);

// Lower-case words without punctuation, "Mr" spelled out as "mister".
QStringList words(const QString &text);
// Word-level edit distance divided by the number of reference words.
double wordErrorRate(const QString &reference, const QString &hypothesis);
// The share of the reference's words that the hypothesis has too (each counted once per use).
double sharedWordFraction(const QString &reference, const QString &hypothesis);

} // namespace SpeechTestData
