/*
 * Gives each error code of the two classes its English text, through a switch without a default.
 */
#include "Services/Transcription/SpeechError.h"

QString SpeechError::errorDescription() const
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
    // Reached only by a value that is no enumerator; the text is then empty.
    return {};
}

QString RecognitionError::errorDescription() const
{
    switch (m_code) {
    case noSpeech:
        return u"No speech detected"_qs;
    case recognitionFailed:
        return u"Speech recognition failed"_qs;
    }
    return {};
}
