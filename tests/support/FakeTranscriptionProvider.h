#pragma once

#include "Platform/Clock.h"
#include "Services/Transcription/TranscriptionProvider.h"

#include <QList>
#include <QStringList>

#include <chrono>
#include <exception>

// A transcriber in memory with live recognition: gives the text a test sets (or throws what it
// is told to) and records every call. With a clock and a delay it answers that much later.
class FakeTranscriptionProvider final : public TranscriptionProvider, public LiveTranscriptionCapable
{
public:
    TranscriptionResult result;
    // When not empty, each transcription answers with the next of these texts, taken when it is
    // asked for.
    QStringList answers;
    std::exception_ptr transcribeFailure;
    std::exception_ptr beginFailure;

    QList<QByteArray> transcribed;
    QList<QStringList> dictionaries;
    QStringList liveCalls; // "begin", "append", "end", "cancel"
    PartialHandler onPartial;
    Clock *clock = nullptr;
    std::chrono::milliseconds delay { 0 };

    QCoro::Task<TranscriptionResult> transcribe(
        QByteArray audioData, QStringList customDictionary, CancelToken) override
    {
        transcribed.append(audioData);
        dictionaries.append(customDictionary);
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        if (clock && delay.count() > 0)
            co_await clock->sleep(delay);
        if (transcribeFailure)
            std::rethrow_exception(transcribeFailure);
        // A copy: the task would move a named value out of this object.
        TranscriptionResult answered(result);
        if (!answer.isNull())
            answered.text = answer;
        co_return answered;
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
