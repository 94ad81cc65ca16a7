#pragma once

#include <QString>

class Persona;

// The sentence a voice tile shows as an example of the voice: one announcement written in each
// tone.
namespace VoiceSamples {

// By the voice's stored tone; an empty or unknown tone gives the neutral sentence.
QString text(const Persona &persona);

} // namespace VoiceSamples
