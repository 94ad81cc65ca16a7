#include "Platform/MicrophoneProbe.h"

#include "Platform/Linux/LinuxBackends.h"
#include "Platform/Linux/PulseAudio.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>

namespace {

// Answers from what the sound server last told the process, so that a server started late, or a
// microphone plugged in since, is found by the next probe. A connected server is asked for a
// round trip, waited for a moment at most: one held still or hung since it connected keeps the
// connection, and its inputs as it last told them, but records nothing.
class SoundServerProbe final : public MicrophoneProbe
{
public:
    Availability availability() override
    {
        switch (PulseAudio::checkPresence()) {
        case PulseAudio::Presence::absent:
            return Availability::noSoundServer;
        case PulseAudio::Presence::notAnswering:
            return Availability::soundServerNotAnswering;
        case PulseAudio::Presence::answering:
            break;
        }
        const std::optional<PulseAudio::ServerState> server = PulseAudio::state();
        if (!server)
            return PulseAudio::presence() == PulseAudio::Presence::absent ? Availability::noSoundServer
                                                                          : Availability::soundServerNotAnswering;
        return std::ranges::any_of(server->sources, &PulseAudio::Source::isMicrophone) ? Availability::microphone
                                                                                       : Availability::noMicrophone;
    }

    // A server that answers only after the first look gave up on it (a busy computer at launch)
    // is told here too, as are a server that goes or stops answering and a microphone plugged in
    // or out.
    std::unique_ptr<Watch> watch(QObject *context, std::function<void()> changed) override
    {
        return std::make_unique<ServerWatch>(context, std::move(changed));
    }

private:
    class ServerWatch final : public Watch
    {
    public:
        ServerWatch(QObject *context, std::function<void()> changed)
            // On the connection's thread: the call is queued to the context's. The watch ends
            // before the context does, and a call still queued then goes with the context.
            : m_watch([context, changed = std::move(changed)] {
                QMetaObject::invokeMethod(context, changed, Qt::QueuedConnection);
            })
        { }

    private:
        PulseAudio::StateWatch m_watch;
    };
};

} // namespace

std::unique_ptr<MicrophoneProbe> LinuxBackends::soundServerProbe()
{
    return std::make_unique<SoundServerProbe>();
}
