#include "Platform/Linux/X11TriggerWatch.h"

#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Foundation/ThreadSafety.h"
#include "Foundation/TriggerHold.h"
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
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {

// A trigger let go and pressed again sooner than this (seconds) was held all along: a paste made
// while the user holds the trigger lets go of its keys and presses them again through XTest. The
// main thread's state machine takes such a press as bounce by the same rule.
constexpr double kOneHold = kTriggerOneHoldSeconds;

template <typename T> bool containsAll(const QList<T> &all, const QList<T> &some)
{
    return std::all_of(some.cbegin(), some.cend(), [&](const T &one) { return all.contains(one); });
}

} // namespace

struct X11TriggerWatch::Private
{
    Display *display = nullptr;
    int xiOpcode = 0;
    int wake[2] = { -1, -1 };
    std::thread thread;
    std::atomic<bool> stopping = false;
    // Measured on the owner's thread before the watching thread starts, then that thread's alone.
    X11ServerClock serverClock { Clock::system() };

    Mutex lock;
    Triggers triggers TAVRO_GUARDED_BY(lock);
    bool suspended TAVRO_GUARDED_BY(lock) = false;
    // When the last suspension ended (seconds of the monotonic clock): a press made before, read only
    // now, is still one the recorder saw.
    double resumedAt TAVRO_GUARDED_BY(lock) = -std::numeric_limits<double>::infinity();
    // How many times a trigger was taken away: one held then is no longer down.
    quint64 triggersTaken TAVRO_GUARDED_BY(lock) = 0;
    std::function<void(double)> triggerDown TAVRO_GUARDED_BY(lock);
    std::function<void(double)> triggerUp TAVRO_GUARDED_BY(lock);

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

    // A trigger whose press was reported, on the thread: what its release is, and the triggers given
    // then (triggersTaken).
    struct Held
    {
        enum class Kind { key, button, modifierKeys };
        Kind kind = Kind::key;
        // A hot key's key code, a mouse trigger's button, or the key codes of modifier keys alone.
        QList<unsigned> codes;
        quint64 given = 0;

        bool sameTrigger(const Held &other) const { return kind == other.kind && codes == other.codes; }
        bool releasedBy(Kind event, unsigned code) const
        {
            return (event == Kind::button) == (kind == Kind::button) && codes.contains(code);
        }
    };
    // A release held back for kOneHold, at `at` (seconds of the monotonic clock).
    struct Release
    {
        Held trigger;
        double at = 0;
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
        XISetMask(mask, XI_RawButtonRelease);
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
    unsigned modifiersHeld(const std::bitset<256> &held, unsigned pressed) const TAVRO_REQUIRES(lock)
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

    // What the key going down is, and (unless nothing) which trigger in `pressed`.
    Down keyDown(unsigned keycode, const std::bitset<256> &held, Held &pressed)
    {
        MutexLock guard(lock);
        if (suspended)
            return Down::nothing;
        pressed.given = triggersTaken;
        const QList<QList<unsigned>> &modifierTriggers = triggers.modifierKeys;
        const auto completed
            = std::find_if(modifierTriggers.cbegin(), modifierTriggers.cend(), [&](const QList<unsigned> &keys) {
                  return std::find(keys.cbegin(), keys.cend(), keycode) != keys.cend()
                      && std::all_of(
                          keys.cbegin(), keys.cend(), [&](unsigned key) { return key < 256 && held.test(key); });
              });
        if (completed != modifierTriggers.cend()) {
            pressed.kind = Held::Kind::modifierKeys;
            pressed.codes = *completed;
            return Down::maskNow;
        }
        const unsigned modifiers = modifiersHeld(held, keycode);
        if (triggers.keys.isEmpty() || !matches(triggers.keys, keycode, modifiers))
            return Down::nothing;
        pressed.kind = Held::Kind::key;
        pressed.codes = { keycode };
        return modifiers ? Down::maskAtRelease : Down::trigger;
    }

    Down buttonDown(unsigned button, const std::bitset<256> &held, Held &pressed)
    {
        MutexLock guard(lock);
        const unsigned modifiers = modifiersHeld(held, 256);
        if (suspended || triggers.buttons.isEmpty() || !matches(triggers.buttons, button, modifiers))
            return Down::nothing;
        pressed = { Held::Kind::button, { button }, triggersTaken };
        // A button's grab takes the pointer alone: the keyboard's events still reach the application.
        return modifiers ? Down::maskNow : Down::trigger;
    }

    // Whether a press at `at` (seconds of the monotonic clock) came while suspended, read only since.
    bool madeWhileSuspended(double at)
    {
        MutexLock guard(lock);
        return at < resumedAt;
    }

    // Whether the release at `at` of a trigger whose press was reported is one to report: the
    // trigger is still the one given at its press, and the recorder had no part in it.
    bool releaseCounts(const Held &trigger, double at)
    {
        MutexLock guard(lock);
        return !suspended && at >= resumedAt && trigger.given == triggersTaken;
    }

    // Whether the key that produces nothing is still owed, now that the hot key's key is let go:
    // some modifier key is still down.
    bool modifiersStillDown(const std::bitset<256> &held)
    {
        MutexLock guard(lock);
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

    void report(double at, bool down)
    {
        std::function<void(double)> handler;
        {
            MutexLock guard(lock);
            handler = down ? triggerDown : triggerUp;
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
        // The triggers whose presses were reported, while they are down, and a release held back
        // until no press of the same trigger can follow it as part of the same hold.
        QList<Held> triggersDown;
        std::optional<Release> letGo;
        const auto reportLetGo = [&] {
            if (letGo)
                report(letGo->at, false);
            letGo.reset();
        };
        // A trigger whose release comes: held back, the release before it reported.
        const auto released = [&](Held::Kind kind, unsigned code, Time time) {
            const auto found = std::find_if(triggersDown.cbegin(), triggersDown.cend(),
                [&](const Held &trigger) { return trigger.releasedBy(kind, code); });
            if (found == triggersDown.cend())
                return;
            const Held trigger = *found;
            triggersDown.erase(found);
            const double at = serverClock.monotonicSeconds(time);
            if (!releaseCounts(trigger, at))
                return;
            reportLetGo();
            letGo = Release { trigger, at };
        };
        // A trigger's press: reported, unless it goes on the hold its own release held back ends.
        const auto pressed = [&](const Held &trigger, double at) {
            triggersDown.append(trigger);
            if (letGo && letGo->trigger.sameTrigger(trigger) && at - letGo->at < kOneHold) {
                letGo.reset();
                return;
            }
            reportLetGo();
            report(at, true);
        };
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
                    if (!letGo) {
                        ::poll(descriptors, 2, -1);
                        continue;
                    }
                    const double left = letGo->at + kOneHold - Clock::system().monotonicSeconds();
                    if (left > 0) {
                        ::poll(descriptors, 2, int(std::ceil(left * 1000)));
                        continue;
                    }
                    // A press the X server made in time may not have reached this connection yet:
                    // once it answers, every event it made before is here.
                    XSync(display, False);
                    if (XPending(display) == 0)
                        reportLetGo();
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
            // Whatever comes after the hold-back is over: the release held back stands.
            if (letGo && serverClock.monotonicSeconds(time) - letGo->at >= kOneHold)
                reportLetGo();
            if (type == XI_RawButtonRelease) {
                released(Held::Kind::button, detail, time);
                continue;
            }
            if (type == XI_RawButtonPress) {
                Held trigger;
                const Down down = buttonDown(detail, held, trigger);
                if (down == Down::nothing)
                    continue;
                const double at = serverClock.monotonicSeconds(time);
                if (madeWhileSuspended(at))
                    continue;
                if (down == Down::maskNow)
                    sendMask(maskKeycode);
                pressed(trigger, at);
                continue;
            }
            if (detail >= 256)
                continue;
            const bool isPress = type == XI_RawKeyPress;
            const bool newPress = presses.raw(detail, isPress, repeat, time);
            if ((isPress && !newPress) || detail == maskKeycode)
                continue;
            if (!isPress) {
                // The X server ended the hot key's grab as it took this release, before it sent it
                // here: what is sent now reaches the application in front, ahead of the release of
                // the modifiers still held.
                if (detail == grabbedKey) {
                    grabbedKey = 0;
                    if (modifiersStillDown(held))
                        sendMask(maskKeycode);
                }
                released(Held::Kind::key, detail, time);
                continue;
            }
            Held trigger;
            const Down down = keyDown(detail, held, trigger);
            if (down == Down::nothing)
                continue;
            const double at = serverClock.monotonicSeconds(time);
            if (madeWhileSuspended(at))
                continue;
            if (down == Down::maskNow)
                sendMask(maskKeycode);
            else if (down == Down::maskAtRelease)
                grabbedKey = detail;
            pressed(trigger, at);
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
        MutexLock guard(d->lock);
        if (!containsAll(triggers.modifierKeys, d->triggers.modifierKeys)
            || !containsAll(triggers.keys, d->triggers.keys) || !containsAll(triggers.buttons, d->triggers.buttons))
            ++d->triggersTaken;
        d->triggers = triggers;
    }
    if (d->display || (triggers.modifierKeys.isEmpty() && triggers.keys.isEmpty() && triggers.buttons.isEmpty()))
        return;
    if (const char *failure = d->start())
        qCWarning(Logger::hotkeys, "%s", failure);
}

void X11TriggerWatch::setTriggerDownHandler(std::function<void(double time)> handler)
{
    MutexLock guard(d->lock);
    d->triggerDown = std::move(handler);
}

void X11TriggerWatch::setTriggerUpHandler(std::function<void(double time)> handler)
{
    MutexLock guard(d->lock);
    d->triggerUp = std::move(handler);
}

void X11TriggerWatch::setSuspended(bool suspended)
{
    const double now = Clock::system().monotonicSeconds();
    MutexLock guard(d->lock);
    if (d->suspended && !suspended)
        d->resumedAt = now;
    d->suspended = suspended;
}
