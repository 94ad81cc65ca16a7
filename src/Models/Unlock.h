#pragma once

#include "Models/Milestone.h"

// What a celebration shows: the character just unlocked and the line shown with it.
struct Unlock
{
    Milestone::Character character;
    QString reason; // "You've now written " + a milestone's title, or a special's done text

    friend bool operator==(const Unlock &, const Unlock &) = default;
};
