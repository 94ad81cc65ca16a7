#pragma once

#include "Core/Audio/AudioChunk.h"
#include "Core/Audio/AudioFormat.h"
#include "Platform/CancelToken.h"
#include "Services/Transcription/TranscriptionResult.h"

#include <QByteArray>
#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <optional>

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

    // The sample rate and channel count of the next recording to transcribe.
    virtual std::optional<AudioFormat> capturedFormat() const = 0;
    virtual void setCapturedFormat(const std::optional<AudioFormat> &format) = 0;
};

// Recognition while the user is still speaking. Used from the main thread; updates arrive there.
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
    // Starts live recognition (stopping any that is running). Throws SpeechError.
    virtual void beginLiveTranscription(const QStringList &customDictionary, PartialHandler onPartial) = 0;
    // One more captured chunk for live recognition; nothing when none is running.
    virtual void appendLiveAudio(const AudioChunk &chunk) = 0;
    // No more audio will come; the last updates still reach the handler.
    virtual void endLiveTranscription() = 0;
    // Stops live recognition and drops its handler.
    virtual void cancelLiveTranscription() = 0;
};
