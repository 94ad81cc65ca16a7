#pragma once

#include "Platform/Phonemizer.h"

// espeak-ng's letter-to-sound rules (American English). The library keeps global state, so all
// calls go through one lock.
class EspeakPhonemizer final : public Phonemizer
{
public:
    QStringList phonemes(const QString &word) override;
};
