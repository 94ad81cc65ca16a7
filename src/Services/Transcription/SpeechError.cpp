#include "Services/Transcription/SpeechError.h"

SpeechError::SpeechError(Code code)
    : m_code(code)
    , m_what(description().toUtf8())
{ }

QString SpeechError::description() const
{
    switch (m_code) {
    case recognizerUnavailable:
        return u"Speech recognizer not available"_qs;
    case noAudio:
        return u"No audio was recorded"_qs;
    case noFormat:
        return u"Audio format unavailable"_qs;
    case bufferCreationFailed:
        return u"Could not prepare audio for recognition"_qs;
    }
    return {};
}

RecognitionError::RecognitionError(Code code)
    : m_code(code)
    , m_what(description().toUtf8())
{ }

QString RecognitionError::description() const
{
    switch (m_code) {
    case noSpeech:
        return u"No speech detected"_qs;
    case recognitionFailed:
        return u"Speech recognition failed"_qs;
    }
    return {};
}
