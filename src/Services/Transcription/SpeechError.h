#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The on-device transcriber's own errors.
class SpeechError : public std::exception
{
public:
    enum Code {
        recognizerUnavailable,
        noAudio,
        noFormat,
        bufferCreationFailed,
    };

    explicit SpeechError(Code code);

    Code code() const { return m_code; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }
    friend bool operator==(const SpeechError &a, const SpeechError &b) { return a.m_code == b.m_code; }

private:
    Code m_code;
    QByteArray m_what;
};

// What the recogniser reports about one recognition. `noSpeech` means it heard nothing it
// could take for words; the dictation pipeline answers that with its own message.
class RecognitionError : public std::exception
{
public:
    enum Code {
        noSpeech,
        recognitionFailed,
    };

    explicit RecognitionError(Code code);

    Code code() const { return m_code; }
    bool isNoSpeech() const { return m_code == noSpeech; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Code m_code;
    QByteArray m_what;
};
