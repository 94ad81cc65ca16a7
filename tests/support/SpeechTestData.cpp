/*
 * Supplies speech clips and synthetic audio to tests, and scores recognised text against what was
 * said. librivoxClips() reads the clip list, captured() turns a clip into interleaved float
 * samples at a chosen rate, and chunked() cuts such data into timed pieces like those of a live
 * recording. silence() and tone() make input without speech. Both scores first pass their texts
 * through words(), so case and punctuation do not count as errors.
 */
#include "support/SpeechTestData.h"

#include "Platform/Resampler.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <cmath>
#include <vector>

namespace SpeechTestData {

QList<Clip> librivoxClips()
{
    const QString folder = QStringLiteral(TAVRO_SPEECH_TEST_DATA_DIR) + u"/librivox/"_qs;
    QFile file(folder + u"transcription"_qs);
    QList<Clip> clips;
    // Without the transcription file the list is empty, and it is up to the caller to notice.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return clips;
    // "<s> words </s> (id)"
    static const QRegularExpression line(uR"(^\s*<s>(.*)</s>\s*\(([^)]+)\)\s*$)"_qs);
    while (!file.atEnd()) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(file.readLine()));
        if (!match.hasMatch())
            continue;
        const QString id = match.captured(2);
        // A line "<s> good  day </s> (a-1)" becomes the id "a-1", the file "a-1.wav" in the same
        // folder and the text "good day".
        clips.append({ id, folder + id + u".wav"_qs, match.captured(1).simplified() });
    }
    return clips;
}

QByteArray captured(const Clip &clip, double sampleRate, int channels)
{
    const std::optional<WavAudio> wav = WavFile::read(clip.path);
    // An unreadable file or one with more than one channel gives empty data, as the samples below
    // are taken as one channel.
    if (!wav || wav->format.channelCount != 1)
        return {};
    const auto *samples = reinterpret_cast<const float *>(wav->samples.constData());
    const std::vector<float> mono = Resampler::resample(samples, wav->frameCount(), wav->format.sampleRate, sampleRate);
    QByteArray data(qsizetype(mono.size()) * channels * qsizetype(sizeof(float)), Qt::Uninitialized);
    auto *out = reinterpret_cast<float *>(data.data());
    for (size_t i = 0; i < mono.size(); ++i) {
        // The one channel is copied to each output channel: with 2 channels, frame 3 fills
        // positions 6 and 7.
        for (int c = 0; c < channels; ++c)
            out[i * size_t(channels) + size_t(c)] = mono[i];
    }
    return data;
}

QList<AudioChunk> chunked(const QByteArray &data, const AudioFormat &format, qsizetype frames)
{
    QList<AudioChunk> chunks;
    // The number of frames must be above 0, or the loop below would never advance. The last chunk
    // is shorter when the data does not divide evenly.
    const qsizetype bytes = frames * format.bytesPerFrame();
    for (qsizetype at = 0; at < data.size(); at += bytes) {
        AudioChunk chunk;
        chunk.data = data.mid(at, bytes);
        chunk.format = format;
        // The time of the chunk's first frame, counted from the start of the data: with 1600
        // frames per chunk at 16000 Hz, the second chunk starts at 0.1 s.
        chunk.timestamp = double(at / format.bytesPerFrame()) / format.sampleRate;
        chunk.sequenceNumber = chunks.size();
        chunks.append(chunk);
    }
    return chunks;
}

QByteArray silence(double seconds, const AudioFormat &format)
{
    // The length is cut to whole frames before it becomes bytes, so no frame is left incomplete.
    return QByteArray(qsizetype(seconds * format.sampleRate) * format.bytesPerFrame(), '\0');
}

// A 300 Hz sine, the same in each channel; at 48000 Hz one period takes 160 frames. The format
// must hold 4-byte float samples, because the loop writes one float per channel into space sized
// by bytesPerFrame().
QByteArray tone(double seconds, const AudioFormat &format, float amplitude)
{
    const qsizetype frames = qsizetype(seconds * format.sampleRate);
    QByteArray data(frames * format.bytesPerFrame(), Qt::Uninitialized);
    auto *out = reinterpret_cast<float *>(data.data());
    for (qsizetype f = 0; f < frames; ++f) {
        const float sample = amplitude * float(std::sin(2 * M_PI * 300.0 * double(f) / format.sampleRate));
        for (int c = 0; c < format.channelCount; ++c)
            out[f * format.channelCount + c] = sample;
    }
    return data;
}

QStringList words(const QString &text)
{
    static const QRegularExpression separators(uR"([^\p{L}\p{N}']+)"_qs);
    // Letters, digits and the straight apostrophe make up words, and the rest separates them:
    // "Don't stop, Mr. Hill" gives don't, stop, mister, hill.
    QStringList words = text.toLower().split(separators, Qt::SkipEmptyParts);
    // The recogniser writes the spoken "mister" as "Mr": one word, however it is spelled.
    words.replaceInStrings(QRegularExpression(u"^mr$"_qs), u"mister"_qs);
    return words;
}

// The smallest number of word insertions, deletions and substitutions, divided by the reference's
// length. "a b c" against "a c" gives 1/3. Extra words count too, so the result can exceed 1: "a"
// against "b c d" gives 3.
double wordErrorRate(const QString &reference, const QString &hypothesis)
{
    const QStringList ref = words(reference);
    const QStringList hyp = words(hypothesis);
    if (ref.isEmpty())
        return hyp.isEmpty() ? 0.0 : 1.0;
    // One row of the edit-distance table is enough: row[j] is the distance from the reference
    // words handled so far to the first j recognised words. With no reference words yet, that is j
    // insertions.
    std::vector<qsizetype> row(size_t(hyp.size() + 1));
    for (qsizetype j = 0; j <= hyp.size(); ++j)
        row[size_t(j)] = j;
    for (qsizetype i = 1; i <= ref.size(); ++i) {
        // Keeps the previous row's value at j - 1, which the update in place would otherwise have
        // overwritten.
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= hyp.size(); ++j) {
            const qsizetype above = row[size_t(j)];
            // The three choices are a reference word left out, an extra recognised word, and a
            // pair that matches at no cost or is substituted for 1.
            row[size_t(j)]
                = std::min({ above + 1, row[size_t(j - 1)] + 1, diagonal + (ref[i - 1] == hyp[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return double(row[size_t(hyp.size())]) / double(ref.size());
}

// The share of reference words found in the other text, regardless of order; extra recognised
// words cost nothing.
double sharedWordFraction(const QString &reference, const QString &hypothesis)
{
    const QStringList ref = words(reference);
    if (ref.isEmpty())
        return 1.0;
    QHash<QString, int> available;
    for (const QString &word : words(hypothesis))
        ++available[word];
    int shared = 0;
    for (const QString &word : ref) {
        if (available.value(word) > 0) {
            // Each recognised word is used up once matched: "the cat the" against "the dog" shares
            // one word of three.
            --available[word];
            ++shared;
        }
    }
    return double(shared) / double(ref.size());
}

} // namespace SpeechTestData
