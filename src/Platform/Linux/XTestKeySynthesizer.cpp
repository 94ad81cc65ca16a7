#include "Platform/KeySynthesizer.h"

#include "Platform/Linux/LinuxBackends.h"
#include "Platform/Linux/X11Display.h"
#include "Platform/Linux/X11SyntheticKeys.h"

#include <algorithm>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

bool hasXTest(Display *display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
}

// Key codes of the modifier keys that are down now, except the lock keys, whose press would
// toggle their state.
std::vector<unsigned> heldModifiers(Display *display)
{
    std::vector<unsigned> held;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XModifierKeymap *map = XGetModifierMapping(display);
    if (!map)
        return held;
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        const KeyCode code = map->modifiermap[i];
        if (code == 0 || !(keys[code / 8] & (1 << (code % 8))))
            continue;
        const KeySym sym = XkbKeycodeToKeysym(display, code, 0, 0);
        if (sym == XK_Caps_Lock || sym == XK_Shift_Lock || sym == XK_Num_Lock)
            continue;
        if (std::find(held.begin(), held.end(), code) == held.end())
            held.push_back(code);
    }
    XFreeModifiermap(map);
    return held;
}

class XTestKeySynthesizer final : public KeySynthesizer
{
public:
    bool send(Key key) override
    {
        Display *display = X11Display::connection();
        if (!display || !hasXTest(display))
            return false;
        std::vector<KeySym> symbols;
        switch (key) {
        case Key::paste:
            symbols = { XK_Control_L, XK_v };
            break;
        case Key::terminalPaste:
            symbols = { XK_Control_L, XK_Shift_L, XK_v };
            break;
        case Key::primaryPaste:
            symbols = { XK_Shift_L, XK_Insert };
            break;
        case Key::returnKey:
            symbols = { XK_Return };
            break;
        }
        std::vector<unsigned> codes;
        for (const KeySym symbol : symbols) {
            const KeyCode code = XKeysymToKeycode(display, symbol);
            if (code == 0)
                return false;
            codes.push_back(code);
        }
        // A modifier the user still holds (a dictation shortcut, say) would turn Ctrl+V into
        // another shortcut: it is let go first, and pressed again afterwards for the user who
        // still holds it. Neither its release here nor the user's own later must look like a lone
        // tap to the application (a lone Alt opens menus): a key that produces nothing goes with
        // it before the release and after the press again.
        return X11SyntheticKeys::sendChord(display, codes, heldModifiers(display));
    }
};

} // namespace

std::unique_ptr<KeySynthesizer> LinuxBackends::xtestKeySynthesizer()
{
    return std::make_unique<XTestKeySynthesizer>();
}
