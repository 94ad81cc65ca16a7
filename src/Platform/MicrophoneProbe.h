#pragma once

// What microphone permission means here: an audio input device opens. Linux asks no
// permission of its own; a device that cannot be opened is what keeps dictation from working.
class MicrophoneProbe
{
public:
    virtual ~MicrophoneProbe() = default;

    // Opens the default input device for a moment; false when there is none or it fails.
    virtual bool inputDeviceOpens() = 0;

    static MicrophoneProbe &system();
};
