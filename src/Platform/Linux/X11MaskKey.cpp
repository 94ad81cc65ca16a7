/*
 * Picks a key code that types nothing and is no modifier, for sending as a harmless key press.
 * Both entry points share find; keycode only looks, while prepare also gives a bare code the
 * VoidSymbol keysym. Either returns 0 when no code qualifies.
 */
#include "Platform/Linux/X11MaskKey.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace X11MaskKey {

namespace {

struct Found
{
    unsigned keycode = 0;
    bool voidSymbol = false;
};

Found find(Display *display)
{
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    if (maxKeycode < minKeycode)
        return {};
    int perKeycode = 0;
    KeySym *symbols = XGetKeyboardMapping(display, KeyCode(minKeycode), maxKeycode - minKeycode + 1, &perKeycode);
    if (!symbols)
        return {};
    XModifierKeymap *modifiers = XGetModifierMapping(display);
    auto isModifier = [modifiers](int code) {
        if (!modifiers)
            return false;
        // The map is eight modifiers by max_keypermod key codes, with 0 in unused slots.
        for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
            if (modifiers->modifiermap[i] == code)
                return true;
        }
        return false;
    };
    Found found;
    // Walks down from the highest code. A key that already carries VoidSymbol ends the search at
    // once; until then the first empty code met is kept as second choice.
    for (int code = maxKeycode; code >= minKeycode && !found.voidSymbol; --code) {
        const KeySym *row = symbols + (code - minKeycode) * perKeycode;
        bool other = false, voidSymbol = false;
        for (int level = 0; level < perKeycode; ++level) {
            voidSymbol = voidSymbol || row[level] == XK_VoidSymbol;
            other = other || (row[level] != NoSymbol && row[level] != XK_VoidSymbol);
        }
        if (other || isModifier(code))
            continue;
        if (voidSymbol)
            found = { unsigned(code), true };
        else if (!found.keycode)
            found.keycode = unsigned(code);
    }
    if (modifiers)
        XFreeModifiermap(modifiers);
    XFree(symbols);
    return found;
}

} // namespace

unsigned keycode(Display *display)
{
    return find(display).keycode;
}

unsigned prepare(Display *display)
{
    const Found found = find(display);
    if (found.keycode && !found.voidSymbol) {
        KeySym voidSymbol = XK_VoidSymbol;
        // The mapping belongs to the server, so later searches from any connection settle on this
        // code, and a repeated prepare changes nothing.
        XChangeKeyboardMapping(display, int(found.keycode), 1, &voidSymbol, 1);
        // The other connections' look-ups find it from now on.
        XSync(display, False);
    }
    return found.keycode;
}

} // namespace X11MaskKey
