#pragma once

#include "Foundation/ThreadSafety.h"
#include "Platform/Phonemizer.h"
#include "Platform/SpeechDecoder.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

// The personal-dictionary words the speech model does not know, taught to a decoder with a
// pronunciation guessed from espeak-ng's phonemes and mapped onto the model's phones (the
// ARPAbet set of the CMU dictionary). Words the model knows are left as they are; a word that
// cannot be given a pronunciation is skipped and logged. Thread-safe.
class ContextualVocabulary
{
public:
    // A dictionary word given no pronunciation: followed by ": " and the word, private.
    static constexpr const char *noPronunciationLog = "Dictionary word without a pronunciation skipped";

    struct Word
    {
        // How the decoder stores it (lower case, as the model's dictionary does).
        QString key;
        // How the user wrote it (capitals help espeak spell out abbreviations).
        QString spelling;
    };

    explicit ContextualVocabulary(std::shared_ptr<Phonemizer> phonemizer);

    // The distinct words of the terms, split at white space and stripped of surrounding
    // punctuation, in the terms' order.
    static QList<Word> words(const QStringList &terms);
    // IPA phonemes as the model's phones; nothing when one of them has no counterpart.
    static std::optional<QStringList> modelPhones(const QStringList &ipa);

    // Teaches `decoder` each of `words` it does not know yet, in one batch; when it cannot learn
    // them all, it learns those that come first. `alreadyAdded` lists the words taught to it
    // earlier and grows with the new ones.
    void teach(SpeechDecoder &decoder, const QList<Word> &words, QSet<QString> &alreadyAdded);

private:
    std::optional<QStringList> pronunciation(const QString &spelling);

    std::shared_ptr<Phonemizer> m_phonemizer;
    // The pronunciations guessed so far, by spelling.
    Mutex m_lock;
    QHash<QString, std::optional<QStringList>> m_pronunciations TAVRO_GUARDED_BY(m_lock);
};
