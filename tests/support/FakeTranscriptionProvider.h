#pragma once

#include "Foundation/Clock.h"
#include "Services/Transcription/TranscriptionProvider.h"

#include <QList>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

// A transcriber in memory with live recognition: gives the text a test sets (or throws what it
// is told to) and records every call. With a clock and a delay it answers that much later. Its
// live recognitions record "begin", "append", "end" and "cancel" in `liveCalls`, in order, and
// the recording each transcription was told its live recognition heard.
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
    // For each transcription, the live recognition given with its recording (null for none).
    QList<std::shared_ptr<LiveTranscription>> heardLive;
    // The handler of the latest live recognition; dropped when it is cancelled.
    PartialHandler onPartial;
    // The progress handler of each live recognition, in the order they began (empty until set).
    QList<std::function<void()>> progressHandlers;
    Clock *clock = nullptr;
    std::chrono::milliseconds delay { 0 };
    // The processor time every live recognition says its recogniser has spent; none: it cannot
    // tell.
    std::optional<double> workSeconds;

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

    QCoro::Task<TranscriptionResult> transcribeRecording(
        CapturedRecording recording, QStringList customDictionary, CancelToken token) override
    {
        heardLive.append(recording.heardLive);
        return TranscriptionProvider::transcribeRecording(
            std::move(recording), std::move(customDictionary), std::move(token));
    }

    std::shared_ptr<LiveTranscription> startLiveTranscription(
        const QStringList &customDictionary, PartialHandler handler) override
    {
        liveCalls << QStringLiteral("begin");
        dictionaries.append(customDictionary);
        if (beginFailure)
            std::rethrow_exception(beginFailure);
        onPartial = std::move(handler);
        progressHandlers.append(nullptr);
        return std::make_shared<Session>(this, progressHandlers.size() - 1);
    }

private:
    class Session final : public LiveTranscription
    {
    public:
        Session(FakeTranscriptionProvider *owner, qsizetype index)
            : m_owner(owner)
            , m_index(index)
        { }
        void append(const AudioFormat &, QByteArrayView) override { m_owner->record(QStringLiteral("append")); }
        void end() override { m_owner->record(QStringLiteral("end")); }
        void cancel() override
        {
            m_owner->record(QStringLiteral("cancel"));
            m_owner->onPartial = nullptr;
        }
        void setProgressHandler(std::function<void()> handler) override
        {
            m_owner->progressHandlers[m_index] = std::move(handler);
        }
        std::optional<double> workSeconds() const override { return m_owner->workSeconds; }

    private:
        FakeTranscriptionProvider *m_owner;
        qsizetype m_index;
    };

    // Audio may come from a capture thread.
    void record(const QString &call)
    {
        std::lock_guard lock(m_lock);
        liveCalls << call;
    }

    std::mutex m_lock;
    std::optional<AudioFormat> m_format;
};
