#include "Platform/AudioInput.h"

#include "Platform/PulseAudioInput.h"
#include "Platform/WavFileAudioInput.h"

#include <mutex>

std::shared_ptr<AudioInput> AudioInput::system()
{
    // Shared while someone holds it, so that it goes away with its last user rather than after
    // the application object (its Qt resources must not outlive that).
    static std::mutex mutex;
    static std::weak_ptr<AudioInput> shared;
    std::lock_guard lock(mutex);
    if (auto existing = shared.lock())
        return existing;
    std::shared_ptr<AudioInput> input;
    const QString wav = qEnvironmentVariable("TAVRO_MICROPHONE_WAV");
    if (!wav.isEmpty())
        input = std::make_shared<WavFileAudioInput>(wav);
    else
        input = std::make_shared<PulseAudioInput>();
    shared = input;
    return input;
}
