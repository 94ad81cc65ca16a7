#pragma once

// What microphone permission means here: there is a microphone to record from. Linux asks no
// permission of its own; having no input, or none but the monitors of outputs, is what keeps
// dictation from working.

#include <functional>
#include <memory>

class QObject;
class MicrophoneProbe
{
public:
    virtual ~MicrophoneProbe() = default;

    // Whether any input is a microphone the program can record from. The default input need
    // not be one: a recording falls back to a microphone that is there.
    virtual bool inputDeviceOpens() = 0;

    // Told that the answer may have changed: a sound server found or lost, an input added or
    // removed. Ends with the object.
    class Watch
    {
    public:
        virtual ~Watch() = default;
    };
    // Calls `changed` in the event loop of `context`'s thread whenever the answer may have changed,
    // until the watch is destroyed (on that thread, before `context`); null where nothing tells.
    virtual std::unique_ptr<Watch> watch(QObject *context, std::function<void()> changed)
    {
        (void)context;
        (void)changed;
        return nullptr;
    }

    static MicrophoneProbe &system();
};
