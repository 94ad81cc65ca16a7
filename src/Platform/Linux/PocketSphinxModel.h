#pragma once

#include "Platform/SpeechDecoder.h"

#include <memory>

// PocketSphinx with an acoustic model, a language model and a pronunciation dictionary laid
// out as Debian's pocketsphinx-en-us package lays them out.
class PocketSphinxModel final : public SpeechModel
{
public:
    explicit PocketSphinxModel(QString modelDirectory);
    ~PocketSphinxModel() override;

    bool isInstalled() const override;
    int sampleRate() const override { return 16000; }
    std::unique_ptr<SpeechDecoder> createDecoder() override;

    struct Files;

private:
    QString m_directory;
    std::shared_ptr<Files> m_files;
};
