#include "Platform/Linux/X11MaskKey.h"

#include <X11/Xlib.h>

namespace X11MaskKey {

unsigned keycode(Display *display)
{
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    if (maxKeycode < minKeycode)
        return 0;
    int perKeycode = 0;
    KeySym *symbols = XGetKeyboardMapping(display, KeyCode(minKeycode), maxKeycode - minKeycode + 1, &perKeycode);
    if (!symbols)
        return 0;
    XModifierKeymap *modifiers = XGetModifierMapping(display);
    auto isModifier = [modifiers](int code) {
        if (!modifiers)
            return false;
        for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
            if (modifiers->modifiermap[i] == code)
                return true;
        }
        return false;
    };
    unsigned found = 0;
    for (int code = maxKeycode; code >= minKeycode && !found; --code) {
        const KeySym *row = symbols + (code - minKeycode) * perKeycode;
        bool mapped = false;
        for (int level = 0; level < perKeycode && !mapped; ++level)
            mapped = row[level] != NoSymbol;
        if (!mapped && !isModifier(code))
            found = unsigned(code);
    }
    if (modifiers)
        XFreeModifiermap(modifiers);
    XFree(symbols);
    return found;
}

} // namespace X11MaskKey
