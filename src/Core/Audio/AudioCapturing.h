#pragma once

#include "Core/Audio/AudioChunk.h"
#include "Core/Audio/AudioFormat.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The microphone as the dictation uses it: one recording at a time, its chunks handed to the
// owner on the main thread as they come. Used from the main thread.
class AudioCapturing
{
public:
    struct CapturedAudio
    {
        // Every captured sample, interleaved 32-bit floats in the captured format.
        QByteArray data;
        // Seconds from the start of the capture to its stop.
        double duration = 0;
    };

    virtual ~AudioCapturing() = default;

    // Starts recording from the input with the given id, or from the system's default input
    // when the id is absent. Does nothing when already recording. Throws AudioCaptureError.
    virtual void startCapture(const std::optional<QString> &deviceID) = 0;
    // Ends the recording and returns all of it; an empty buffer and 0 when not recording.
    virtual CapturedAudio stopCapture() = 0;
    // Gets the input ready so that the next start is quick (only while not recording).
    virtual void prepareEngine() = 0;

    virtual bool isCapturing() const = 0;
    // The format of the current or last recording.
    virtual std::optional<AudioFormat> capturedFormat() const = 0;

    // Called on the main thread once per chunk, in capture order.
    virtual void setOnAudioChunk(std::function<void(const AudioChunk &)> handler) = 0;
    // Called on the main thread when the input devices change while recording.
    virtual void setOnInterrupted(std::function<void()> handler) = 0;
};
