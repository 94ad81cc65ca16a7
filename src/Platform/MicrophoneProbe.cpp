#include "Platform/MicrophoneProbe.h"

#include "Platform/LinuxBackends.h"
#include "Platform/PulseAudio.h"

namespace {

// Answers from what the sound server last told the process, so that the probe never waits on
// the server, and a server started late, or a microphone plugged in since, is found by the next
// probe. Linux asks no permission for a microphone: what matters is that the default input is
// one, not the monitor of an output.
class SoundServerProbe final : public MicrophoneProbe
{
public:
    bool inputDeviceOpens() override
    {
        const std::optional<PulseAudio::ServerState> server = PulseAudio::state();
        return server && server->microphone(QString());
    }
};

} // namespace

std::unique_ptr<MicrophoneProbe> LinuxBackends::soundServerProbe()
{
    return std::make_unique<SoundServerProbe>();
}
