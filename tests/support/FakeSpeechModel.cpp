#include "support/FakeSpeechModel.h"

#include <cstdlib>

namespace {

class FakeSpeechDecoder final : public SpeechDecoder
{
public:
    explicit FakeSpeechDecoder(std::shared_ptr<FakeSpeechModel::Record> record)
        : m_record(std::move(record))
    { }

    bool startUtterance() override
    {
        m_heardSound = false;
        return true;
    }

    bool process(const qint16 *samples, qsizetype count) override
    {
        for (qsizetype i = 0; i < count; ++i) {
            if (std::abs(samples[i]) > 64)
                m_heardSound = true;
        }
        std::lock_guard lock(m_record->lock);
        m_record->samplesHeard += count;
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
        ++m_record->utterances;
        if (m_record->failUtterances)
            return std::nullopt;
        if (!m_heardSound)
            return RecognizedSpeech {};
        return RecognizedSpeech { m_record->text, m_record->confidence };
    }

    bool hasWord(const QString &word) override
    {
        std::lock_guard lock(m_record->lock);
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
