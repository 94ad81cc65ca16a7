#pragma once

#include "Services/Transcription/TranscriptionProvider.h"

#include <QByteArray>
#include <QStringList>

#include <exception>
#include <memory>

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

    std::shared_ptr<LiveTranscription> startLiveTranscription(
        const QStringList &customDictionary, PartialHandler onPartial) override
    {
        liveEvents.append(QStringLiteral("begin"));
        liveDictionary = customDictionary;
        partialHandler = std::move(onPartial);
        return std::make_shared<Session>(this);
    }

private:
    class Session final : public LiveTranscription
    {
    public:
        explicit Session(FakeOnDeviceTranscriber *owner)
            : m_owner(owner)
        { }
        void append(const AudioFormat &, QByteArrayView samples) override
        {
            m_owner->liveEvents.append(QStringLiteral("append %1").arg(samples.size()));
        }
        void end() override { m_owner->liveEvents.append(QStringLiteral("end")); }
        void cancel() override
        {
            m_owner->liveEvents.append(QStringLiteral("cancel"));
            m_owner->partialHandler = nullptr;
        }

    private:
        FakeOnDeviceTranscriber *m_owner;
    };

    std::optional<AudioFormat> m_format;
};
