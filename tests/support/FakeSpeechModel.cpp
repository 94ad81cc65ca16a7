/*
 * Decoders that go by loudness: blocks of samples only update a flag, a peak and a count, and the
 * text handed back comes from the record. The model makes a decoder, which then takes
 * startUtterance, process for each block and endUtterance. Model and decoders share ownership of
 * the record, whose mutex guards it; what one utterance heard stays in its decoder, outside that
 * lock.
 */
#include "support/FakeSpeechModel.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace {

class FakeSpeechDecoder final : public SpeechDecoder
{
public:
    explicit FakeSpeechDecoder(std::shared_ptr<FakeSpeechModel::Record> record)
        : m_record(std::move(record))
    { }

    bool startUtterance(const SpeechNormalization &normalization) override
    {
        // Only what was heard is cleared; words added earlier stay in `m_words`.
        m_heardSound = false;
        m_loudest = 0;
        m_samples = 0;
        std::lock_guard lock(m_record->lock);
        m_record->startedWith.append(normalization);
        return true;
    }

    bool process(const qint16 *samples, qsizetype count) override
    {
        m_samples += count;
        for (qsizetype i = 0; i < count; ++i) {
            // Strictly above 64: samples of 64 and -64 stay silent, 65 counts as sound.
            if (std::abs(samples[i]) > 64)
                m_heardSound = true;
            m_loudest = std::max(m_loudest, std::abs(int(samples[i])));
        }
        std::chrono::microseconds delay;
        {
            // The delay is copied out so that the sleep below runs without the lock, which would
            // otherwise hold up a test or another decoder.
            std::lock_guard lock(m_record->lock);
            m_record->samplesHeard += count;
            delay = m_record->processDelay;
        }
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
        return true;
    }

    QString partialText() override
    {
        std::lock_guard lock(m_record->lock);
        return m_heardSound ? m_record->text.section(u' ', 0, 0) : QString();
    }

    std::optional<RecognizedSpeech> endUtterance() override
    {
        std::lock_guard lock(m_record->lock);
        // Counted before the outcome is chosen, so failed and silent utterances are in the totals
        // too.
        ++m_record->utterances;
        m_record->utteranceSamples.append(m_samples);
        if (m_record->failUtterances)
            return std::nullopt;
        // Silence gives a default result, unlike the nullopt of a failure.
        if (!m_heardSound)
            return RecognizedSpeech {};
        return RecognizedSpeech { m_record->text, m_record->confidence };
    }

    SpeechNormalization measuredNormalization() const override
    {
        if (!m_heardSound)
            return {};
        return { float(m_loudest) };
    }

    std::optional<QStringList> modelPronunciation(const QString &word) override
    {
        std::lock_guard lock(m_record->lock);
        if (!m_record->modelPronunciations.contains(word))
            return std::nullopt;
        return m_record->modelPronunciations.value(word);
    }

    bool hasWord(const QString &word) override
    {
        std::lock_guard lock(m_record->lock);
        // A word added through another decoder is not found here, since `m_words` belongs to one
        // decoder.
        return m_record->knownWords.contains(word) || m_words.contains(word);
    }

    QStringList addWords(const QList<PronouncedWord> &words) override
    {
        std::lock_guard lock(m_record->lock);
        for (const PronouncedWord &word : words) {
            m_words.insert(word.word);
            m_record->addedWords.append(word);
        }
        return {};
    }

private:
    std::shared_ptr<FakeSpeechModel::Record> m_record;
    QSet<QString> m_words;
    bool m_heardSound = false;
    int m_loudest = 0;
    qint64 m_samples = 0;
};

} // namespace

FakeSpeechModel::FakeSpeechModel()
    : record(std::make_shared<Record>())
{ }

bool FakeSpeechModel::isInstalled() const
{
    std::lock_guard lock(record->lock);
    return record->installed;
}

std::unique_ptr<SpeechDecoder> FakeSpeechModel::createDecoder()
{
    std::lock_guard lock(record->lock);
    if (!record->loadable)
        return nullptr;
    ++record->decodersCreated;
    return std::make_unique<FakeSpeechDecoder>(record);
}
