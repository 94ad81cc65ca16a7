#pragma once

#include "App/TavroApp.h"
#include "Models/Milestone.h"
#include "Models/Special.h"

// All 66 characters of the collection: the welcome one, the milestones', the specials' and the
// skills', in that order.
inline QList<Milestone::Character> everyCollectionCharacter()
{
    QList<Milestone::Character> characters { TavroApp::welcomeSpecial().character };
    for (const Milestone &milestone : Milestones::all())
        characters.append(milestone.character);
    for (const Special &special : Specials::all())
        characters.append(special.character);
    for (const Special &skill : Skills::all())
        characters.append(skill.character);
    return characters;
}
