#include "Platform/MicrophoneProbe.h"

#include "Platform/PulseAudio.h"

namespace {

// Asks the sound server afresh at every probe, so that a server started late, or a microphone
// plugged in since, is found by the next probe.
class SoundServerProbe final : public MicrophoneProbe
{
public:
    bool inputDeviceOpens() override
    {
        const std::optional<PulseAudio::ServerState> server = PulseAudio::query();
        const std::optional<PulseAudio::Source> source = server ? server->source(QString()) : std::nullopt;
        if (!source || source->isMonitor || source->sampleRate <= 0)
            return false;
        return PulseAudio::RecordStream::open(source->name, source->sampleRate, 1, nullptr) != nullptr;
    }
};

} // namespace

MicrophoneProbe &MicrophoneProbe::system()
{
    static SoundServerProbe probe;
    return probe;
}
