#pragma once

#include <QLocale>
#include <QString>

// What a transcription provider returns.
struct TranscriptionResult
{
    QString text;
    // On the device: the mean confidence of the recognised pieces, 0 when there were none.
    double confidence = 0;
    // On the device: the length of the submitted audio in seconds.
    double duration = 0;
    // The language the text was recognised in; AnyLanguage when the provider cannot tell.
    QLocale::Language language = QLocale::AnyLanguage;
};

// One live recognition update.
struct PartialTranscription
{
    // The best transcription so far, with the dictionary's spellings.
    QString text;
    // True on the last update of the live recognition.
    bool isFinal = false;
};
