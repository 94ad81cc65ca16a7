/*
 * Chooses a chip's colour pair, by name for built-in personas and from the accent colour for the
 * others.
 */
#include "Utilities/VoiceStyle.h"

#include "Utilities/Brand.h"

ChipColors VoiceStyle::chip(const std::optional<QString> &name)
{
    if (name) {
        if (*name == u"Professional")
            return { Brand::sky, Brand::skyInk };
        if (*name == u"Casual")
            return { Brand::blush, Brand::blushInk };
        if (*name == u"Executive")
            return { Brand::violetSoft, Brand::violetInk };
        if (*name == u"Creative")
            return { Brand::mint, Brand::mintInk };
    }
    return { Brand::paper, Brand::body };
}

ChipColors Persona::chipColors() const
{
    if (isBuiltIn())
        return VoiceStyle::chip(name());
    // The name is not looked at here, so a persona that isn't built in but is called "Casual"
    // still gets its own accent.
    const QColor accent = accentColor();
    return { Brand::withOpacity(accent, 0.16), accent };
}
