#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// Turns a written word into how it is pronounced, as IPA phonemes (one entry per phoneme, stress
// marks kept on the vowel that carries them).
class Phonemizer
{
public:
    virtual ~Phonemizer() = default;

    // Empty when the word cannot be pronounced.
    virtual QStringList phonemes(const QString &word) = 0;

    // espeak-ng with its American English voice.
    static std::shared_ptr<Phonemizer> system();
};
