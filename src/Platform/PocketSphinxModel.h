#pragma once

#include "Platform/SpeechDecoder.h"

#include <QTemporaryFile>

#include <memory>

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
    // The pronunciations the decoder loads: those of the language model's words. Made once;
    // called with the loading lock held.
    QString loadedDictionary();

    QString m_directory;
    std::unique_ptr<QTemporaryFile> m_loadedDictionary;
};
