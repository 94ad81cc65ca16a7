#pragma once

// What microphone permission means here: there is a microphone to record from. Linux asks no
// permission of its own; having no input, or none but the monitors of outputs, is what keeps
// dictation from working.
class MicrophoneProbe
{
public:
    virtual ~MicrophoneProbe() = default;

    // Whether any input is a microphone the program can record from. The default input need
    // not be one: a recording falls back to a microphone that is there.
    virtual bool inputDeviceOpens() = 0;

    static MicrophoneProbe &system();
};
