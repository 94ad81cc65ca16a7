#include "Platform/KeySynthesizer.h"

#include "Platform/Linux/LinuxBackends.h"
#include "Platform/Linux/X11Display.h"
#include "Platform/Linux/X11MaskKey.h"
#include "Platform/Linux/X11SyntheticKeys.h"

#include <algorithm>
#include <cstdint>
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
std::vector<KeyCode> heldModifiers(Display *display)
{
    std::vector<KeyCode> held;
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
        std::vector<KeyCode> codes;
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
        const std::vector<KeyCode> held = heldModifiers(display);
        const KeyCode mask = held.empty() ? 0 : KeyCode(X11MaskKey::keycode(display));
        std::vector<X11SyntheticKeys::KeyEvent> events;
        auto addMask = [&] {
            if (mask) {
                events.push_back({ mask, true });
                events.push_back({ mask, false });
            }
        };
        addMask();
        for (const KeyCode code : held) {
            if (std::find(codes.begin(), codes.end(), code) == codes.end())
                events.push_back({ code, false });
        }
        for (const KeyCode code : codes)
            events.push_back({ code, true });
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            events.push_back({ *it, false });
        for (const KeyCode code : held)
            events.push_back({ code, true });
        addMask();
        // The key that produces nothing is known by its key code; the others are expected.
        std::vector<X11SyntheticKeys::KeyEvent> expected = events;
        std::erase_if(expected, [mask](const X11SyntheticKeys::KeyEvent &event) { return event.keycode == mask; });
        const std::uint64_t batch = X11SyntheticKeys::expect(expected.data(), int(expected.size()));

        X11Display::ErrorTrap trap;
        bool sent = true;
        for (const X11SyntheticKeys::KeyEvent &event : events)
            sent = XTestFakeKeyEvent(display, event.keycode, event.pressed ? True : False, CurrentTime) && sent;
        // Waits for the X server to have made them.
        const bool failed = trap.failed();
        X11SyntheticKeys::made(batch);
        for (const KeyCode code : held)
            X11SyntheticKeys::noteRestored(code);
        return sent && !failed;
    }
};

} // namespace

std::unique_ptr<KeySynthesizer> LinuxBackends::xtestKeySynthesizer()
{
    return std::make_unique<XTestKeySynthesizer>();
}
