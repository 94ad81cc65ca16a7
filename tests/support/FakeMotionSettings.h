#pragma once

#include "Platform/MotionSettings.h"

// The desktop's animation settings as a test sets them.
class FakeMotionSettings final : public MotionSettings
{
public:
    std::optional<bool> enabled;
    std::optional<double> factor;

    std::optional<bool> animationsEnabled() override { return enabled; }
    std::optional<double> animationDurationFactor() override { return factor; }
};
