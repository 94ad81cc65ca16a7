#include "Models/Persona.h"
#include "Utilities/Brand.h"
#include "Utilities/Color.h"

// Defined with the design system, which owns colours.
QColor Persona::accentColor() const
{
    return Color::fromHex(colorHex()).value_or(Brand::orange);
}
