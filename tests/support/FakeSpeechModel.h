#pragma once

#include "Platform/Phonemizer.h"
#include "Platform/SpeechDecoder.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

// A speech model without speech recognition: an utterance whose samples are all (nearly)
// silent is heard as no speech, anything louder as `text`. It counts what its decoders do, so
// tests can tell a decode from a reused result. The normalisation an utterance measures is its
// loudest sample.
class FakeSpeechModel final : public SpeechModel
{
public:
    struct Record
    {
        std::mutex lock;
        QString text = u"hello world"_qs;
        double confidence = 0.75;
        bool installed = true;
        bool loadable = true;
        bool failUtterances = false;
        QSet<QString> knownWords { u"hello"_qs, u"world"_qs, u"new"_qs, u"york"_qs };
        // Pronunciations of the model's full dictionary, for words its decoders have not loaded.
        QHash<QString, QStringList> modelPronunciations;
        QList<PronouncedWord> addedWords;
        // The normalisation each utterance started from.
        QList<SpeechNormalization> startedWith;
        int decodersCreated = 0;
        int utterances = 0;
        qint64 samplesHeard = 0;
        // The samples each ended utterance heard, in order.
        QList<qint64> utteranceSamples;
        // How long each block of samples takes to decode, as on a busy machine.
        std::chrono::microseconds processDelay { 0 };
    };

    FakeSpeechModel();

    bool isInstalled() const override;
    int sampleRate() const override { return 16000; }
    std::unique_ptr<SpeechDecoder> createDecoder() override;

    // Shared with the decoders; lock it to read or change.
    const std::shared_ptr<Record> record;
};

// Counts the decoders a model has made while they live, and the most alive at once: a model wraps
// each decoder it makes with `counted`.
class DecoderCount
{
public:
    std::unique_ptr<SpeechDecoder> counted(std::unique_ptr<SpeechDecoder> decoder)
    {
        return std::make_unique<Counted>(std::move(decoder), *this);
    }
    int alive() const
    {
        std::lock_guard guard(m_lock);
        return m_alive;
    }
    int mostAlive() const
    {
        std::lock_guard guard(m_lock);
        return m_mostAlive;
    }

private:
    class Counted final : public ForwardingSpeechDecoder
    {
    public:
        Counted(std::unique_ptr<SpeechDecoder> decoder, DecoderCount &count)
            : ForwardingSpeechDecoder(std::move(decoder))
            , m_count(count)
        {
            std::lock_guard guard(m_count.m_lock);
            m_count.m_mostAlive = std::max(m_count.m_mostAlive, ++m_count.m_alive);
        }
        ~Counted() override
        {
            std::lock_guard guard(m_count.m_lock);
            --m_count.m_alive;
        }

    private:
        DecoderCount &m_count;
    };

    mutable std::mutex m_lock;
    int m_alive = 0;
    int m_mostAlive = 0;
};

// IPA phonemes from a table; unknown words have none.
class FakePhonemizer final : public Phonemizer
{
public:
    QHash<QString, QStringList> table;
    QStringList phonemes(const QString &word) override { return table.value(word); }
};
