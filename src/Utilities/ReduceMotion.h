#pragma once

class MotionSettings;

// Whether the user asked the desktop for less motion. Animations that only decorate (confetti,
// springs, tilts) are left out while it is on.
namespace ReduceMotion {

// TAVRO_REDUCE_MOTION=1, GNOME's animations turned off, or KDE's animation speed at 0.
bool isOn();
bool isOn(MotionSettings &settings);

} // namespace ReduceMotion
