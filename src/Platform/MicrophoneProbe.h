#pragma once

// What microphone permission means here: there is a microphone to record from. Linux asks no
// permission of its own; a missing input, or one that is only the monitor of an output, is
// what keeps dictation from working.
class MicrophoneProbe
{
public:
    virtual ~MicrophoneProbe() = default;

    // Whether the default input is a microphone the program can record from.
    virtual bool inputDeviceOpens() = 0;

    static MicrophoneProbe &system();
};
