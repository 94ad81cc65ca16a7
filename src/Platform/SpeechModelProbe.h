#pragma once

#include <QString>

// What speech-recognition permission means here: the on-device recognition model is installed.
class SpeechModelProbe
{
public:
    virtual ~SpeechModelProbe() = default;

    virtual bool isModelInstalled() = 0;

    // Whether the files the recogniser loads (acoustic model, dictionary, language model) are
    // all present in `modelDirectory`.
    static bool modelFilesExist(const QString &modelDirectory);
    // The folder the recognition model is installed in.
    static QString modelDirectory();

    static SpeechModelProbe &system();
};
