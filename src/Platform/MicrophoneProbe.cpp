#include "Platform/MicrophoneProbe.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>

namespace {

class AudioSourceProbe final : public MicrophoneProbe
{
public:
    bool inputDeviceOpens() override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return false;
        QAudioSource source(device, device.preferredFormat());
        QIODevice *stream = source.start();
        const bool opened = stream && source.error() == QAudio::NoError && source.state() != QAudio::StoppedState;
        source.stop();
        return opened;
    }
};

} // namespace

MicrophoneProbe &MicrophoneProbe::system()
{
    static AudioSourceProbe probe;
    return probe;
}
