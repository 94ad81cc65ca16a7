#pragma once

#include <QString>

// One input device as the settings screen lists it. `id` is the device's unique name in the
// sound server, which is what the settings store as the chosen microphone.
struct AudioInputDeviceInfo
{
    QString id;
    QString name;

    friend bool operator==(const AudioInputDeviceInfo &, const AudioInputDeviceInfo &) = default;
};
