#pragma once

// Whether the user asked the desktop for less motion. Animations that only decorate (confetti,
// springs, tilts) are left out while it is on.
namespace ReduceMotion {

bool isOn();

} // namespace ReduceMotion
