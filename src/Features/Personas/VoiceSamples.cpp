/*
 * Maps a voice's stored tone to one fixed sentence, the same launch announcement in a different
 * manner. The raw value is decoded on each call, so an edited tone shows at the next paint;
 * neutral leaves the switch for the return at the end.
 */
#include "Features/Personas/VoiceSamples.h"

#include "Models/Persona.h"

QString VoiceSamples::text(const Persona &persona)
{
    switch (fromRawValue<PersonaTone>(persona.toneRaw()).value_or(PersonaTone::neutral)) {
    case PersonaTone::neutral:
        break;
    case PersonaTone::professional:
        return u"We need to move the launch to the 20th, as billing is not yet complete."_qs;
    case PersonaTone::casual:
        return u"Heads up, launch is moving to the 20th. Billing isn't done yet."_qs;
    case PersonaTone::creative:
        return u"The launch slips to the 20th. Billing still needs its finishing touches."_qs;
    case PersonaTone::executive:
        return u"Launch moves to the 20th. Billing is the blocker."_qs;
    case PersonaTone::friendly:
        return u"Quick heads up: we're moving the launch to the 20th while we finish billing."_qs;
    case PersonaTone::concise:
        return u"Launch: 20th. Billing pending."_qs;
    }
    return u"The launch is moving to the 20th because billing isn't finished."_qs;
}
