/*
 * Works out which keys were down when raw key events were selected, from the keymap and the events
 * queued ahead of its answer. read collects those events, and undo runs them backwards over the
 * bits that fromKeymap unpacked. The collected events keep their claimed data until free is called
 * on them.
 */
#include "Platform/Linux/X11HeldKeys.h"

#include <X11/extensions/XInput2.h>

#include <algorithm>

X11HeldKeys X11HeldKeys::read(Display *display, int xiOpcode)
{
    X11HeldKeys keys;
    // An event carries the serial of the last request the server had handled as it made it: the
    // events made before the keymap was read carry an earlier one than its request.
    const unsigned long answered = NextRequest(display);
    char keymap[32] = {};
    // The call waits for its reply, so the events sent ahead of it are already in Xlib's queue and
    // QueuedAlready is enough below.
    XQueryKeymap(display, keymap);
    const std::bitset<256> after = fromKeymap(keymap);
    while (XEventsQueued(display, QueuedAlready) > 0) {
        XEvent event;
        XPeekEvent(display, &event);
        // The event has only been peeked at, so a later one stays queued for the normal reader.
        if (event.xany.serial >= answered)
            break;
        XNextEvent(display, &event);
        if (event.type == GenericEvent && event.xcookie.extension == xiOpcode)
            XGetEventData(display, &event.xcookie);
        keys.before.push_back(event);
    }
    keys.held = undo(after, keys.before, xiOpcode);
    return keys;
}

std::bitset<256> X11HeldKeys::fromKeymap(const char keymap[32])
{
    std::bitset<256> keys;
    // One bit per key code, lowest bit first: code 37 is bit 5 of byte 4.
    for (unsigned code = 0; code < 256; ++code)
        keys.set(code, keymap[code / 8] & (1 << (code % 8)));
    return keys;
}

std::bitset<256> X11HeldKeys::undo(std::bitset<256> after, const std::vector<XEvent> &events, int xiOpcode)
{
    // Newest first, so that a key's oldest event decides. For a key pressed and then released,
    // undoing the release sets the bit and undoing the press clears it: it was up before.
    std::for_each(events.rbegin(), events.rend(), [&](const XEvent &event) {
        const XGenericEventCookie &cookie = event.xcookie;
        if (event.type != GenericEvent || cookie.extension != xiOpcode || !cookie.data)
            return;
        if (cookie.evtype != XI_RawKeyPress && cookie.evtype != XI_RawKeyRelease)
            return;
        const auto *raw = static_cast<const XIRawEvent *>(cookie.data);
        if (raw->detail < 0 || raw->detail >= 256)
            return;
        const bool repeat = raw->flags & XIKeyRepeat;
        after.set(std::size_t(raw->detail), cookie.evtype == XI_RawKeyRelease || repeat);
    });
    return after;
}

void X11HeldKeys::free(Display *display, std::vector<XEvent> &events)
{
    for (XEvent &event : events) {
        if (event.type == GenericEvent && event.xcookie.data)
            XFreeEventData(display, &event.xcookie);
    }
    events.clear();
}
