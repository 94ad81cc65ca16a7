#include "Platform/MicrophoneProbe.h"

#include "Platform/Linux/LinuxBackends.h"
#include "Platform/Linux/PulseAudio.h"

#include <algorithm>

namespace {

// Answers from what the sound server last told the process, so that the probe never waits on
// the server, and a server started late, or a microphone plugged in since, is found by the next
// probe.
class SoundServerProbe final : public MicrophoneProbe
{
public:
    bool inputDeviceOpens() override
    {
        const std::optional<PulseAudio::ServerState> server = PulseAudio::state();
        return server && std::ranges::any_of(server->sources, &PulseAudio::Source::isMicrophone);
    }
};

} // namespace

std::unique_ptr<MicrophoneProbe> LinuxBackends::soundServerProbe()
{
    return std::make_unique<SoundServerProbe>();
}
