#pragma once

#include "Models/Milestone.h"
#include "Models/Special.h"

#include <QString>

// The four texts of a character's share card: the headline's three lines and the footer.
struct ShareCardContent
{
    QString lead; // first headline line, ink
    QString highlight; // second headline line, orange; its length sets the headline's size
    QString tail; // third headline line, ink, then an orange full stop
    QString footer; // the line under the sound strip

    // "I've written" / the title with its first letter capitalised / "with my voice" /
    // "<words> words dictated", the words grouped in the user's locale.
    static ShareCardContent milestone(const Milestone &milestone);
    // "I unlocked" / the character's name / "on Tavro" / the done text, its leading "You "
    // (exactly so) told in the first person as "I ".
    static ShareCardContent unlocked(const Special &special);

    friend bool operator==(const ShareCardContent &, const ShareCardContent &) = default;
};
