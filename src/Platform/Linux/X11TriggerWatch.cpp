#include "Platform/Linux/X11TriggerWatch.h"

#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Platform/Linux/X11Display.h"
#include "Platform/Linux/X11HeldKeys.h"
#include "Platform/Linux/X11KeyPresses.h"
#include "Platform/Linux/X11MaskKey.h"
#include "Platform/Linux/X11ServerClock.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <functional>
#include <limits>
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
    // Measured on the owner's thread before the watching thread starts, then that thread's alone.
    X11ServerClock serverClock { Clock::system() };

    std::mutex lock;
    Triggers triggers;
    bool suspended = false;
    // When the last suspension ended (seconds of the monotonic clock): a press made before, read only
    // now, is still one the recorder saw.
    double resumedAt = -std::numeric_limits<double>::infinity();
    std::function<void(double)> triggerDown;

    // The keys held as the events were selected, and the events that came before the keymap's
    // answer, for the thread.
    X11HeldKeys atStart;

    // What a press is, and when the application in front is sent the key that produces nothing so
    // that it never sees modifier keys pressed and released alone.
    enum class Down {
        nothing,
        // A trigger with no modifier key held.
        trigger,
        // The last key of a trigger of modifier keys alone, or a mouse trigger's button with its
        // modifiers held: the application in front has the keyboard and sees those keys down now.
        maskNow,
        // A hot key's key with its modifiers held: its grab takes the keyboard from the application
        // until the key is let go, and the modifiers are then still down there.
        maskAtRelease,
    };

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
        // The keys held are followed from the moment the events are selected, before the owner's
        // thread goes on: read once the thread runs, the answer could hold keys pressed since, and
        // the events queued before it, applied over it, would make up keys held (K pressed with
        // Ctrl alone taken for Ctrl+Shift+K).
        atStart = X11HeldKeys::read(opened, xiOpcode);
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
            return Down::maskNow;
        const unsigned modifiers = modifiersHeld(held, keycode);
        if (triggers.keys.isEmpty() || !matches(triggers.keys, keycode, modifiers))
            return Down::nothing;
        return modifiers ? Down::maskAtRelease : Down::trigger;
    }

    Down buttonDown(unsigned button, const std::bitset<256> &held)
    {
        std::lock_guard guard(lock);
        const unsigned modifiers = modifiersHeld(held, 256);
        if (suspended || triggers.buttons.isEmpty() || !matches(triggers.buttons, button, modifiers))
            return Down::nothing;
        // A button's grab takes the pointer alone: the keyboard's events still reach the application.
        return modifiers ? Down::maskNow : Down::trigger;
    }

    // Whether a press at `at` (seconds of the monotonic clock) came while suspended, read only since.
    bool madeWhileSuspended(double at)
    {
        std::lock_guard guard(lock);
        return at < resumedAt;
    }

    // Whether the key that produces nothing is still owed, now that the hot key's key is let go:
    // some modifier key is still down.
    bool modifiersStillDown(const std::bitset<256> &held)
    {
        std::lock_guard guard(lock);
        return !suspended && modifiersHeld(held, 256) != 0;
    }

    // The watch on the keyboard knows this key by its key code, however late it reads it.
    void sendMask(unsigned maskKeycode)
    {
        if (!maskKeycode)
            return;
        XTestFakeKeyEvent(display, maskKeycode, True, CurrentTime);
        XTestFakeKeyEvent(display, maskKeycode, False, CurrentTime);
        XFlush(display);
    }

    void report(double at)
    {
        std::function<void(double)> handler;
        {
            std::lock_guard guard(lock);
            handler = triggerDown;
        }
        if (handler)
            handler(at);
    }

    // The thread: reads the raw events as they come and answers a trigger at once.
    void run()
    {
        unsigned maskKeycode = X11MaskKey::keycode(display);
        // The hot key's key that went down with its modifiers, until it is let go.
        unsigned grabbedKey = 0;
        // A key held as the watch began, or from before its trigger was given, is no press: the X
        // server's repeats of it bring no raw event, and a raw press of a key held is a repeat.
        X11KeyPresses presses;
        presses.start(atStart.held);
        const std::bitset<256> &held = presses.held();
        // The events made before the keymap's answer come first: a press among them is not in
        // what was held at the start.
        std::size_t early = 0;

        pollfd descriptors[] = { { ConnectionNumber(display), POLLIN, 0 }, { wake[0], POLLIN, 0 } };
        while (!stopping) {
            XEvent event;
            if (early < atStart.before.size()) {
                event = atStart.before[early];
                atStart.before[early++].xcookie.data = nullptr;
            } else {
                if (XPending(display) == 0) {
                    if (X11Display::isBroken(display))
                        break;
                    ::poll(descriptors, 2, -1);
                    continue;
                }
                XNextEvent(display, &event);
            }
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                maskKeycode = X11MaskKey::keycode(display);
                continue;
            }
            if (event.type != GenericEvent || event.xcookie.extension != xiOpcode
                || (!event.xcookie.data && !XGetEventData(display, &event.xcookie)))
                continue;
            const auto *raw = static_cast<const XIRawEvent *>(event.xcookie.data);
            const unsigned detail = unsigned(raw->detail);
            const int type = event.xcookie.evtype;
            const bool repeat = raw->flags & XIKeyRepeat;
            const Time time = raw->time;
            XFreeEventData(display, &event.xcookie);
            if (type == XI_RawButtonPress) {
                const Down down = buttonDown(detail, held);
                if (down == Down::nothing)
                    continue;
                const double at = serverClock.monotonicSeconds(time);
                if (madeWhileSuspended(at))
                    continue;
                if (down == Down::maskNow)
                    sendMask(maskKeycode);
                report(at);
                continue;
            }
            if (detail >= 256)
                continue;
            const bool pressed = type == XI_RawKeyPress;
            const bool newPress = presses.raw(detail, pressed, repeat, time);
            if ((pressed && !newPress) || detail == maskKeycode)
                continue;
            if (!pressed) {
                // The X server ended the hot key's grab as it took this release, before it sent it
                // here: what is sent now reaches the application in front, ahead of the release of
                // the modifiers still held.
                if (detail == grabbedKey) {
                    grabbedKey = 0;
                    if (modifiersStillDown(held))
                        sendMask(maskKeycode);
                }
                continue;
            }
            const Down down = keyDown(detail, held);
            if (down == Down::nothing)
                continue;
            const double at = serverClock.monotonicSeconds(time);
            if (madeWhileSuspended(at))
                continue;
            if (down == Down::maskNow)
                sendMask(maskKeycode);
            else if (down == Down::maskAtRelease)
                grabbedKey = detail;
            report(at);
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
    X11HeldKeys::free(d->display, d->atStart.before);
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
    const double now = Clock::system().monotonicSeconds();
    std::lock_guard guard(d->lock);
    if (d->suspended && !suspended)
        d->resumedAt = now;
    d->suspended = suspended;
}
