#pragma once

#include "Models/Persona.h"

#include <QString>

// The words a voice's settings are shown with, on the voice tiles and in the voice editor.
namespace VoiceLabels {

QString label(PersonaTone tone);
QString label(PersonaFormality formality); // inherit: "Auto"
QString label(PersonaLength length); // inherit: "Auto"
// What a tone does, in a few words ("Relaxed, conversational").
QString shortDescription(PersonaTone tone);

} // namespace VoiceLabels
