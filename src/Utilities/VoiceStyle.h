#pragma once

#include "Models/Persona.h"

#include <QString>

#include <optional>

// The one rule for the colours of a chip that names a voice: the four built-in voices each have
// their pair, any other name (or none) is neutral.
namespace VoiceStyle {

// By exact, case-sensitive name: "Professional", "Casual", "Executive", "Creative".
ChipColors chip(const std::optional<QString> &name);

} // namespace VoiceStyle
