#pragma once

#include "Services/Transcription/TranscriptionProvider.h"

#include <QByteArray>
#include <QStringList>

#include <exception>

// The on-device side of transcription in memory: answers every recording with `text` (or
// throws `error` when set), and records what it was asked, the capture format and every live
// operation, so a test can tell which provider answered and what reached live recognition.
class FakeOnDeviceTranscriber final : public TranscriptionProvider, public LiveTranscriptionCapable
{
public:
    struct Call
    {
        QByteArray audio;
        QStringList dictionary;
    };

    QString text = QStringLiteral("on-device text");
    std::exception_ptr error;

    QList<Call> calls;
    // "begin", "append <bytes>", "end", "cancel", in order.
    QStringList liveEvents;
    QStringList liveDictionary;
    PartialHandler partialHandler;

    QCoro::Task<TranscriptionResult> transcribe(
        QByteArray audioData, QStringList customDictionary, CancelToken) override
    {
        calls.append({ audioData, customDictionary });
        if (error)
            std::rethrow_exception(error);
        co_return TranscriptionResult { text, 0.5, 1.0 };
    }
    std::optional<AudioFormat> capturedFormat() const override { return m_format; }
    void setCapturedFormat(const std::optional<AudioFormat> &format) override { m_format = format; }

    void beginLiveTranscription(const QStringList &customDictionary, PartialHandler onPartial) override
    {
        liveEvents.append(QStringLiteral("begin"));
        liveDictionary = customDictionary;
        partialHandler = std::move(onPartial);
    }
    void appendLiveAudio(const AudioChunk &chunk) override
    {
        liveEvents.append(QStringLiteral("append %1").arg(chunk.data.size()));
    }
    void endLiveTranscription() override { liveEvents.append(QStringLiteral("end")); }
    void cancelLiveTranscription() override
    {
        liveEvents.append(QStringLiteral("cancel"));
        partialHandler = nullptr;
    }

private:
    std::optional<AudioFormat> m_format;
};
