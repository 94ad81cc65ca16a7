#pragma once

// What a buffer of captured samples holds: 32-bit floats, `channelCount` per frame (interleaved),
// `sampleRate` frames per second.
struct AudioFormat
{
    double sampleRate = 0;
    int channelCount = 0;

    int bytesPerFrame() const { return channelCount * int(sizeof(float)); }
    friend bool operator==(const AudioFormat &, const AudioFormat &) = default;
};
