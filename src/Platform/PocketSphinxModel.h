#pragma once

#include "Platform/SpeechDecoder.h"

// PocketSphinx with an acoustic model, a language model and a pronunciation dictionary laid
// out as Debian's pocketsphinx-en-us package lays them out.
class PocketSphinxModel final : public SpeechModel
{
public:
    explicit PocketSphinxModel(QString modelDirectory);

    bool isInstalled() const override;
    int sampleRate() const override { return 16000; }
    std::unique_ptr<SpeechDecoder> createDecoder() override;

private:
    QString acousticModel() const;
    QString languageModel() const;
    QString dictionary() const;

    QString m_directory;
};
