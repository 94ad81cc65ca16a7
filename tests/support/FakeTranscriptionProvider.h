#pragma once

#include "Services/Transcription/TranscriptionProvider.h"

#include <QList>

#include <exception>

// A transcriber in memory with live recognition: gives the text a test sets (or throws what it
// is told to) and records every call.
class FakeTranscriptionProvider final : public TranscriptionProvider, public LiveTranscriptionCapable
{
public:
    TranscriptionResult result;
    std::exception_ptr transcribeFailure;
    std::exception_ptr beginFailure;

    QList<QByteArray> transcribed;
    QList<QStringList> dictionaries;
    QStringList liveCalls; // "begin", "append", "end", "cancel"
    PartialHandler onPartial;

    QCoro::Task<TranscriptionResult> transcribe(QByteArray audioData, QStringList customDictionary, CancelToken) override
    {
        transcribed.append(audioData);
        dictionaries.append(customDictionary);
        if (transcribeFailure)
            std::rethrow_exception(transcribeFailure);
        co_return result;
    }
    std::optional<AudioFormat> capturedFormat() const override { return m_format; }
    void setCapturedFormat(const std::optional<AudioFormat> &format) override { m_format = format; }

    void beginLiveTranscription(const QStringList &customDictionary, PartialHandler handler) override
    {
        liveCalls << QStringLiteral("begin");
        dictionaries.append(customDictionary);
        if (beginFailure)
            std::rethrow_exception(beginFailure);
        onPartial = std::move(handler);
    }
    void appendLiveAudio(const AudioChunk &) override { liveCalls << QStringLiteral("append"); }
    void endLiveTranscription() override { liveCalls << QStringLiteral("end"); }
    void cancelLiveTranscription() override
    {
        liveCalls << QStringLiteral("cancel");
        onPartial = nullptr;
    }

private:
    std::optional<AudioFormat> m_format;
};
