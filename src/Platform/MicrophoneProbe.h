#pragma once

// What microphone permission means here: there is a microphone to record from. Linux asks no
// permission of its own; having no input, or none but the monitors of outputs, is what keeps
// dictation from working, and so is a sound server that is not there to ask, or does not answer.

#include <functional>
#include <memory>

class QObject;
class MicrophoneProbe
{
public:
    virtual ~MicrophoneProbe() = default;

    // What there is to record from.
    enum class Availability {
        // A microphone the program can record from. The default input need not be one: a
        // recording falls back to a microphone that is there.
        microphone,
        // A sound server without a microphone: no input, or none but the monitors of outputs.
        noMicrophone,
        // No sound server to ask: none runs, or it refused the program.
        noSoundServer,
        // A sound server that took the program's connection but has not answered it: one held
        // still, or hung.
        soundServerNotAnswering,
    };
    virtual Availability availability() = 0;

    // Whether any input is a microphone the program can record from.
    bool inputDeviceOpens() { return availability() == Availability::microphone; }

    // Told that the answer may have changed: a sound server found, lost or not answering, an
    // input added or removed. Ends with the object.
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
