#pragma once

#include "Core/Audio/AudioCapturing.h"

#include <QList>

#include <exception>

// A microphone in memory: records what it was asked, fails a start when told to, and hands the
// chunks a test makes up to the owner's handler.
class FakeAudioCapture final : public AudioCapturing
{
public:
    // What the next start throws, if anything.
    std::exception_ptr startFailure;
    // The recording stopCapture returns.
    CapturedAudio recording;
    AudioFormat format { 16000, 1 };

    QList<std::optional<QString>> starts;
    int stops = 0;
    int prepares = 0;
    bool capturing = false;
    std::function<void(const AudioChunk &)> onAudioChunk;
    std::function<void()> onInterrupted;

    void startCapture(const std::optional<QString> &deviceID) override
    {
        if (capturing)
            return;
        if (startFailure)
            std::rethrow_exception(startFailure);
        starts.append(deviceID);
        capturing = true;
        m_capturedFormat = format;
    }
    CapturedAudio stopCapture() override
    {
        if (!capturing)
            return {};
        ++stops;
        capturing = false;
        return recording;
    }
    void prepareEngine() override
    {
        if (!capturing)
            ++prepares;
    }
    bool isCapturing() const override { return capturing; }
    std::optional<AudioFormat> capturedFormat() const override { return m_capturedFormat; }
    void setOnAudioChunk(std::function<void(const AudioChunk &)> handler) override
    {
        onAudioChunk = std::move(handler);
    }
    void setOnInterrupted(std::function<void()> handler) override { onInterrupted = std::move(handler); }

    // A chunk arriving from the microphone.
    void deliver(const AudioChunk &chunk)
    {
        if (onAudioChunk)
            onAudioChunk(chunk);
    }

private:
    std::optional<AudioFormat> m_capturedFormat;
};
