#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// What a decoder heard in one utterance. An empty text means it heard no speech.
struct RecognizedSpeech
{
    QString text;
    // Mean posterior probability of the recognised words; 0 when the decoder computes none.
    double confidence = 0;
};

// A word the model's pronunciation dictionary lacks, with its phones in the model's phone set.
struct PronouncedWord
{
    QString word;
    QStringList phones;
};

// How a decoder levels out a microphone's loudness and colour: the mean of the cepstrum it
// subtracts from every frame.
using SpeechNormalization = std::vector<float>;

// One speech decoder: an instance of the recogniser with its own search state. Slow to create,
// so it is kept and reused; used by one thread at a time. Every utterance starts from the same
// state whatever came before, apart from the normalisation it is given, so the same audio with
// the same normalisation always gives the same result.
class SpeechDecoder
{
public:
    virtual ~SpeechDecoder() = default;

    // Decoding starts at once from `normalization`, which adapts as the speech goes on. Without
    // one it is measured on the utterance's first seconds of speech, and decoding waits for them.
    virtual bool startUtterance(const SpeechNormalization &normalization) = 0;
    // 16-bit mono samples at the model's sample rate.
    virtual bool process(const qint16 *samples, qsizetype count) = 0;
    // The best text so far in the current utterance.
    virtual QString partialText() = 0;
    // Ends the utterance; nothing when the decoder failed.
    virtual std::optional<RecognizedSpeech> endUtterance() = 0;
    // The normalisation measured on the speech of the last ended utterance, for the next one from
    // the same microphone; empty when it held no speech.
    virtual SpeechNormalization measuredNormalization() const = 0;

    // Whether the pronunciation dictionary has the (lower-case) word.
    virtual bool hasWord(const QString &word) = 0;
    // The pronunciation the model's full dictionary gives a (lower-case) word the decoder has not
    // loaded because its language model lacks it; nothing when there is none.
    virtual std::optional<QStringList> modelPronunciation(const QString &word) = 0;
    // Adds words to the dictionary and the language model; returns those that were refused.
    virtual QStringList addWords(const QList<PronouncedWord> &words) = 0;
};

// A decoder that hands every call to another: the base of a wrapper that changes one thing (how
// long it takes, what it counts) and leaves the rest as the decoder it wraps does it.
class ForwardingSpeechDecoder : public SpeechDecoder
{
public:
    explicit ForwardingSpeechDecoder(std::unique_ptr<SpeechDecoder> decoder)
        : m_decoder(std::move(decoder))
    { }

    bool startUtterance(const SpeechNormalization &normalization) override
    {
        return m_decoder->startUtterance(normalization);
    }
    bool process(const qint16 *samples, qsizetype count) override { return m_decoder->process(samples, count); }
    QString partialText() override { return m_decoder->partialText(); }
    std::optional<RecognizedSpeech> endUtterance() override { return m_decoder->endUtterance(); }
    SpeechNormalization measuredNormalization() const override { return m_decoder->measuredNormalization(); }
    bool hasWord(const QString &word) override { return m_decoder->hasWord(word); }
    std::optional<QStringList> modelPronunciation(const QString &word) override
    {
        return m_decoder->modelPronunciation(word);
    }
    QStringList addWords(const QList<PronouncedWord> &words) override { return m_decoder->addWords(words); }

private:
    std::unique_ptr<SpeechDecoder> m_decoder;
};

// The installed speech model and the decoders made from it.
class SpeechModel
{
public:
    virtual ~SpeechModel() = default;

    // Whether every file of the model is in place.
    virtual bool isInstalled() const = 0;
    virtual int sampleRate() const = 0;
    // Loads a decoder (slow: the model's files are read); nothing when that fails.
    virtual std::unique_ptr<SpeechDecoder> createDecoder() = 0;

    // PocketSphinx with the Debian en-us model.
    static std::shared_ptr<SpeechModel> system();
};
