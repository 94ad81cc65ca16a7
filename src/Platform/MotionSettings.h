#pragma once

#include <optional>

// What the desktop says about animations. The system implementation asks GNOME's setting
// through the settings portal and reads KDE's from the user's kdeglobals; either answer is
// absent when that desktop says nothing.
class MotionSettings
{
public:
    virtual ~MotionSettings() = default;

    // org.gnome.desktop.interface enable-animations, through org.freedesktop.portal.Settings.
    virtual std::optional<bool> animationsEnabled() = 0;
    // KDE's AnimationDurationFactor ([KDE] in kdeglobals); 0 turns animations off.
    virtual std::optional<double> animationDurationFactor() = 0;

    static MotionSettings &system();
};
