/*
 * Picks one input in three steps, each tried only when the one before found nothing, with monitors
 * skipped throughout.
 */
#include "Core/Audio/MicrophoneChoice.h"

std::optional<AudioInput::Device> chooseMicrophone(
    const QList<AudioInput::Device> &devices, const QString &defaultId, const QString &chosenId)
{
    const auto microphoneNamed = [&](const QString &id) -> std::optional<AudioInput::Device> {
        // An empty id names no device, so the next step decides.
        if (id.isEmpty())
            return std::nullopt;
        for (const AudioInput::Device &device : devices) {
            if (device.id == id && !device.isMonitor)
                return device;
        }
        return std::nullopt;
    };
    if (std::optional<AudioInput::Device> chosen = microphoneNamed(chosenId))
        return chosen;
    if (std::optional<AudioInput::Device> systemDefault = microphoneNamed(defaultId))
        return systemDefault;
    std::optional<AudioInput::Device> preferred;
    // With priorities 5, 9, 9 in list order, the third device wins, because an equal priority
    // replaces the earlier pick.
    for (const AudioInput::Device &device : devices) {
        // Of equal priority, the later one: it was added more recently.
        if (!device.isMonitor && (!preferred || device.priority >= preferred->priority))
            preferred = device;
    }
    return preferred;
}
