/*
 * Asks the environment variable, the animation switch and the duration factor in turn; the first
 * that calls for less motion decides.
 */
#include "Utilities/ReduceMotion.h"

#include "Platform/MotionSettings.h"

#include <QtGlobal>

bool ReduceMotion::isOn()
{
    return isOn(MotionSettings::system());
}

bool ReduceMotion::isOn(MotionSettings &settings)
{
    // Any value other than 1 leaves the decision to the settings.
    if (qEnvironmentVariableIntValue("TAVRO_REDUCE_MOTION") == 1)
        return true;
    if (settings.animationsEnabled() == false)
        return true;
    const std::optional<double> factor = settings.animationDurationFactor();
    // A missing factor counts as motion allowed.
    return factor && *factor == 0.0;
}
