/*
 * Turns a voice's tone, formality and length into the English words the interface shows. Each
 * function is a plain lookup with no state, so they can be called in any order. A switch names the
 * values it knows, and the return after it gives the words of the neutral tone or the inherited
 * setting when no case matches.
 */
#include "Features/Personas/VoiceLabels.h"

QString VoiceLabels::label(PersonaTone tone)
{
    switch (tone) {
    case PersonaTone::neutral:
        return u"Neutral"_qs;
    case PersonaTone::professional:
        return u"Professional"_qs;
    case PersonaTone::casual:
        return u"Casual"_qs;
    case PersonaTone::creative:
        return u"Creative"_qs;
    case PersonaTone::executive:
        return u"Executive"_qs;
    case PersonaTone::friendly:
        return u"Friendly"_qs;
    case PersonaTone::concise:
        return u"Concise"_qs;
    }
    return u"Neutral"_qs;
}

QString VoiceLabels::label(PersonaFormality formality)
{
    // An inherited formality reads "Auto" here; VoiceTile::traits leaves that value out before it
    // asks for a label.
    switch (formality) {
    case PersonaFormality::inherit:
        return u"Auto"_qs;
    case PersonaFormality::formal:
        return u"Formal"_qs;
    case PersonaFormality::neutral:
        return u"Neutral"_qs;
    case PersonaFormality::informal:
        return u"Informal"_qs;
    }
    return u"Auto"_qs;
}

QString VoiceLabels::label(PersonaLength length)
{
    switch (length) {
    case PersonaLength::inherit:
        return u"Auto"_qs;
    case PersonaLength::concise:
        return u"Concise"_qs;
    case PersonaLength::standard:
        return u"Standard"_qs;
    case PersonaLength::expansive:
        return u"Expansive"_qs;
    }
    return u"Auto"_qs;
}

QString VoiceLabels::shortDescription(PersonaTone tone)
{
    // VoiceTile::descriptionLine falls back on these words for a voice whose own description is
    // empty.
    switch (tone) {
    case PersonaTone::neutral:
        return u"No style adjustment"_qs;
    case PersonaTone::professional:
        return u"Clear, precise, business-ready"_qs;
    case PersonaTone::casual:
        return u"Relaxed, conversational"_qs;
    case PersonaTone::creative:
        return u"Vivid and expressive"_qs;
    case PersonaTone::executive:
        return u"Decisive, high-level, authoritative"_qs;
    case PersonaTone::friendly:
        return u"Warm and human"_qs;
    case PersonaTone::concise:
        return u"Short, sharp, no filler"_qs;
    }
    return u"No style adjustment"_qs;
}
