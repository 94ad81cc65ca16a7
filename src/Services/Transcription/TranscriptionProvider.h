#pragma once

#include "Core/Audio/AudioChunk.h"
#include "Foundation/AudioFormat.h"
#include "Foundation/CancelToken.h"
#include "Services/Transcription/TranscriptionResult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// One live recognition: the recognition of one recording while it is being captured.
class LiveTranscription
{
public:
    virtual ~LiveTranscription() = default;

    // The next captured audio, interleaved 32-bit floats in `format`; from any thread (the
    // capture thread hands over each read as it comes). Ignored once ended or cancelled, and
    // when no buffer can be made of it.
    virtual void append(const AudioFormat &format, QByteArrayView samples) = 0;
    // No more audio will come; the last updates still reach the handler.
    virtual void end() = 0;
    // Stops the recognition and drops its handler.
    virtual void cancel() = 0;
    // Called on the main thread, a few times a second, while the recognition works through audio
    // it was handed: a recogniser that falls behind the speech is still at work, not stuck. Main
    // thread only; a recognition that cannot tell calls it never.
    virtual void setProgressHandler(std::function<void()> handler) { (void)handler; }
    // The processor time its recogniser has spent so far (seconds from any start), on this
    // recording and the others it takes its turn with: a recogniser on a machine busy with other
    // work gets the processor seldom and moves slowly, but while this grows it moves. None where
    // it cannot be told. Any thread.
    virtual std::optional<double> workSeconds() const { return std::nullopt; }
};

// A finished recording as the capture gave it: its bytes (interleaved 32-bit floats), their
// format, and the live recognition that was handed every piece of it while it was captured, if
// one was.
struct CapturedRecording
{
    QByteArray audio;
    std::optional<AudioFormat> format;
    std::shared_ptr<LiveTranscription> heardLive;
};

// A finished recording read from where it was kept, a piece at a time, so that a long one is
// never held whole: its format, its length, and its next piece of at most a number of frames
// (interleaved 32-bit floats), empty at its end, none when it cannot be read. Read from one thread
// at a time, the recogniser's.
struct RecordingSource
{
    AudioFormat format;
    qint64 frames = 0;
    std::function<std::optional<QByteArray>(qint64 frames)> read;
};

// Turns a whole recording into text.
class TranscriptionProvider
{
public:
    virtual ~TranscriptionProvider() = default;

    // `audioData` is the whole recording: 32-bit float samples, channels interleaved frame by
    // frame, in the capture format set beforehand with setCapturedFormat. `customDictionary`
    // holds the personal-dictionary terms. Throws the provider's errors (SpeechError,
    // RecognitionError on the device). A provider that waits on the network gives up when
    // `token` fires; the device finishes what it started.
    virtual QCoro::Task<TranscriptionResult> transcribe(
        QByteArray audioData, QStringList customDictionary, CancelToken token = {})
        = 0;

    // The same for a recording that knows its format and, perhaps, the live recognition that
    // heard it: a provider whose own live recognition that is may answer with what it heard
    // instead of recognising the audio again. By default the format is set and the bytes are
    // transcribed.
    virtual QCoro::Task<TranscriptionResult> transcribeRecording(
        CapturedRecording recording, QStringList customDictionary, CancelToken token = {})
    {
        setCapturedFormat(recording.format);
        return transcribe(std::move(recording.audio), std::move(customDictionary), std::move(token));
    }

    // A recording read from `source` a piece at a time. By default it is read whole and
    // transcribed as a recording; a provider that can take it in pieces holds no more than one.
    virtual QCoro::Task<TranscriptionResult> transcribeSource(
        std::shared_ptr<RecordingSource> source, QStringList customDictionary);

    // The sample rate and channel count of the next recording to transcribe.
    virtual std::optional<AudioFormat> capturedFormat() const = 0;
    virtual void setCapturedFormat(const std::optional<AudioFormat> &format) = 0;
};

// Recognition while the user is still speaking. Each recording has a live recognition of its
// own, so one can still be finishing while the next begins. Started on the main thread;
// updates arrive there.
class LiveTranscriptionCapable
{
public:
    using PartialHandler = std::function<void(const PartialTranscription &)>;

    virtual ~LiveTranscriptionCapable() = default;

    // The microphone the next recordings come from (empty: the system's default). A recogniser
    // that adapts to the microphone keeps what it learnt for each one apart.
    virtual void setInputDevice(const QString &deviceID) { (void)deviceID; }
    // The personal dictionary's terms, given at launch and after each change, so a recogniser
    // that learns words does so before the next dictation needs them.
    virtual void prepareVocabulary(const QStringList &customDictionary) { (void)customDictionary; }
    // Starts the live recognition of one recording. Throws SpeechError.
    virtual std::shared_ptr<LiveTranscription> startLiveTranscription(
        const QStringList &customDictionary, PartialHandler onPartial)
        = 0;

    // One recording at a time, for callers that make no more than that: begin stops the live
    // recognition begun before and starts another; the rest act on the latest one.
    void beginLiveTranscription(const QStringList &customDictionary, PartialHandler onPartial)
    {
        cancelLiveTranscription();
        m_latest = startLiveTranscription(customDictionary, std::move(onPartial));
    }
    // One more captured chunk for the latest live recognition; nothing when none is running.
    void appendLiveAudio(const AudioChunk &chunk)
    {
        if (m_latest)
            m_latest->append(chunk.format, chunk.data);
    }
    void endLiveTranscription()
    {
        if (m_latest)
            m_latest->end();
    }
    void cancelLiveTranscription()
    {
        if (std::shared_ptr<LiveTranscription> latest = std::exchange(m_latest, nullptr))
            latest->cancel();
    }
    // The live recognition begun last with beginLiveTranscription, until it is cancelled.
    const std::shared_ptr<LiveTranscription> &latestLiveTranscription() const { return m_latest; }

private:
    std::shared_ptr<LiveTranscription> m_latest;
};
