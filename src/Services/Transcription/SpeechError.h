#pragma once

#include "Foundation/LocalizedError.h"

// The on-device transcriber's own errors.
class SpeechError : public LocalizedError
{
public:
    enum Code {
        recognizerUnavailable,
        noAudio,
        noFormat,
        bufferCreationFailed,
    };

    explicit SpeechError(Code code)
        : m_code(code)
    { }

    Code code() const { return m_code; }
    QString errorDescription() const override;
    friend bool operator==(const SpeechError &a, const SpeechError &b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

// What the recogniser reports about one recognition. `noSpeech` means it heard nothing it
// could take for words; the dictation pipeline answers that with its own message.
class RecognitionError : public LocalizedError
{
public:
    enum Code {
        noSpeech,
        recognitionFailed,
    };

    explicit RecognitionError(Code code)
        : m_code(code)
    { }

    Code code() const { return m_code; }
    bool isNoSpeech() const { return m_code == noSpeech; }
    QString errorDescription() const override;

private:
    Code m_code;
};
