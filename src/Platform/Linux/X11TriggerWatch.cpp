#include "Platform/Linux/X11TriggerWatch.h"

#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Platform/Linux/X11Display.h"
#include "Platform/Linux/X11MaskKey.h"
#include "Platform/Linux/X11ServerClock.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <functional>
#include <mutex>
#include <thread>

#include <poll.h>
#include <unistd.h>

struct X11TriggerWatch::Private
{
    Display *display = nullptr;
    int xiOpcode = 0;
    int wake[2] = { -1, -1 };
    std::thread thread;
    std::atomic<bool> stopping = false;
    // Set on the owner's thread before the watching thread starts.
    std::bitset<256> heldAtStart;
    // Measured on the owner's thread before the watching thread starts, then that thread's alone.
    X11ServerClock serverClock { Clock::system() };

    std::mutex lock;
    Triggers triggers;
    bool suspended = false;
    std::function<void(double)> triggerDown;

    enum class Down { nothing, trigger, modifierTrigger };

    // On the owner's thread: the connection, its events and the thread that reads them. Why it
    // could not be had, or null.
    const char *start()
    {
        // A connection that breaks (the X server ends with the session) ends this thread, never the
        // process.
        Display *opened = X11Display::open();
        if (!opened)
            return "No X connection to watch the shortcut's keys on";
        int event = 0, error = 0;
        // Raw events reach a client during other clients' grabs from XInput 2.1 on, once it says
        // it speaks that version.
        int major = 2, minor = 2;
        const char *failure = nullptr;
        if (!XQueryExtension(opened, "XInputExtension", &xiOpcode, &event, &error)
            || XIQueryVersion(opened, &major, &minor) != Success)
            failure = "The X display lacks XInput 2: the shortcut's keys cannot be watched";
        else if (::pipe(wake) != 0)
            failure = "No pipe to wake the thread that watches the shortcut's keys";
        if (failure) {
            X11Display::close(opened);
            return failure;
        }
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(mask, XI_RawKeyPress);
        XISetMask(mask, XI_RawKeyRelease);
        XISetMask(mask, XI_RawButtonPress);
        XIEventMask eventMask { XIAllMasterDevices, int(sizeof(mask)), mask };
        XISelectEvents(opened, DefaultRootWindow(opened), &eventMask, 1);
        // The keys down as the events begin to come, read here rather than once the thread runs:
        // the events it reads come from this moment on, and read against a later state, a key
        // pressed meanwhile would count as held before it went down.
        char keys[32] = {};
        XQueryKeymap(opened, keys);
        for (unsigned code = 0; code < 256; ++code)
            heldAtStart.set(code, keys[code / 8] & (1 << (code % 8)));
        XSync(opened, False);
        serverClock.attach(opened);
        display = opened;
        thread = std::thread([this] { run(); });
        return nullptr;
    }

    // The modifier bits the keys held set, `pressed` aside: what the X server matches a grab
    // against as that key or a button goes down.
    unsigned modifiersHeld(const std::bitset<256> &held, unsigned pressed) const
    {
        unsigned modifiers = 0;
        for (unsigned code = 0; code < 256; ++code) {
            if (code != pressed && held.test(code))
                modifiers |= triggers.modifiersOfKey[code];
        }
        return modifiers;
    }

    static bool matches(const QList<Press> &presses, unsigned code, unsigned modifiers)
    {
        return std::any_of(presses.cbegin(), presses.cend(),
            [&](const Press &press) { return press.code == code && press.modifiers == modifiers; });
    }

    Down keyDown(unsigned keycode, const std::bitset<256> &held)
    {
        std::lock_guard guard(lock);
        if (suspended)
            return Down::nothing;
        const QList<QList<unsigned>> &modifierTriggers = triggers.modifierKeys;
        const bool completesModifierTrigger
            = std::any_of(modifierTriggers.cbegin(), modifierTriggers.cend(), [&](const QList<unsigned> &keys) {
                  return std::find(keys.cbegin(), keys.cend(), keycode) != keys.cend()
                      && std::all_of(
                          keys.cbegin(), keys.cend(), [&](unsigned key) { return key < 256 && held.test(key); });
              });
        if (completesModifierTrigger)
            return Down::modifierTrigger;
        if (!triggers.keys.isEmpty() && matches(triggers.keys, keycode, modifiersHeld(held, keycode)))
            return Down::trigger;
        return Down::nothing;
    }

    bool buttonDown(unsigned button, const std::bitset<256> &held)
    {
        std::lock_guard guard(lock);
        return !suspended && !triggers.buttons.isEmpty() && matches(triggers.buttons, button, modifiersHeld(held, 256));
    }

    void report(Time time)
    {
        std::function<void(double)> handler;
        {
            std::lock_guard guard(lock);
            handler = triggerDown;
        }
        if (handler)
            handler(serverClock.monotonicSeconds(time));
    }

    // The thread: reads the raw events as they come and answers a trigger at once.
    void run()
    {
        unsigned maskKeycode = X11MaskKey::keycode(display);
        std::bitset<256> held = heldAtStart;

        pollfd descriptors[] = { { ConnectionNumber(display), POLLIN, 0 }, { wake[0], POLLIN, 0 } };
        while (!stopping) {
            if (XPending(display) == 0) {
                if (X11Display::isBroken(display))
                    break;
                ::poll(descriptors, 2, -1);
                continue;
            }
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                maskKeycode = X11MaskKey::keycode(display);
                continue;
            }
            if (event.type != GenericEvent || event.xcookie.extension != xiOpcode
                || !XGetEventData(display, &event.xcookie))
                continue;
            const auto *raw = static_cast<const XIRawEvent *>(event.xcookie.data);
            const unsigned detail = unsigned(raw->detail);
            const int type = event.xcookie.evtype;
            const bool repeat = raw->flags & XIKeyRepeat;
            const Time time = raw->time;
            XFreeEventData(display, &event.xcookie);
            if (type == XI_RawButtonPress) {
                if (buttonDown(detail, held))
                    report(time);
                continue;
            }
            if (detail >= 256)
                continue;
            const bool pressed = type == XI_RawKeyPress;
            held.set(detail, pressed);
            if (!pressed || repeat || detail == maskKeycode)
                continue;
            const Down down = keyDown(detail, held);
            if (down == Down::nothing)
                continue;
            if (down == Down::modifierTrigger && maskKeycode) {
                // The watch on the keyboard knows this key by its key code, however late it reads it.
                XTestFakeKeyEvent(display, maskKeycode, True, CurrentTime);
                XTestFakeKeyEvent(display, maskKeycode, False, CurrentTime);
                XFlush(display);
            }
            report(time);
        }
    }
};

X11TriggerWatch::X11TriggerWatch()
    : d(new Private)
{ }

X11TriggerWatch::~X11TriggerWatch()
{
    if (!d->display)
        return;
    d->stopping = true;
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(d->wake[1], &byte, 1);
    d->thread.join();
    d->serverClock.detach();
    X11Display::close(d->display);
    ::close(d->wake[0]);
    ::close(d->wake[1]);
}

void X11TriggerWatch::setTriggers(const Triggers &triggers)
{
    {
        std::lock_guard guard(d->lock);
        d->triggers = triggers;
    }
    if (d->display || (triggers.modifierKeys.isEmpty() && triggers.keys.isEmpty() && triggers.buttons.isEmpty()))
        return;
    if (const char *failure = d->start())
        qCWarning(Logger::hotkeys, "%s", failure);
}

void X11TriggerWatch::setTriggerDownHandler(std::function<void(double time)> handler)
{
    std::lock_guard guard(d->lock);
    d->triggerDown = std::move(handler);
}

void X11TriggerWatch::setSuspended(bool suspended)
{
    std::lock_guard guard(d->lock);
    d->suspended = suspended;
}
