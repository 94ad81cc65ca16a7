#include "Platform/Linux/X11GlobalInput.h"

#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Platform/Linux/X11Display.h"
#include "Platform/Linux/X11HeldKeys.h"
#include "Platform/Linux/X11KeyPresses.h"
#include "Platform/Linux/X11KeyTable.h"
#include "Platform/Linux/X11MaskKey.h"
#include "Platform/Linux/X11ServerClock.h"
#include "Platform/Linux/X11SyntheticKeys.h"
#include "Platform/Linux/X11TriggerWatch.h"

#include <QAbstractEventDispatcher>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>

struct X11GlobalInput::Private
{
    X11GlobalInput *q;
    Clock &clock;
    // Where the X server's clock stands against the owner's, for the events' own times.
    X11ServerClock serverClock;
    Display *display = nullptr;
    Window root = 0;
    int xiOpcode = 0;
    QSocketNotifier *notifier = nullptr;
    QMetaObject::Connection aboutToBlock;
    // For as long as the connection is open: an error of a request not checked (an ungrab, a
    // selection of events) is this connection's own and ends nothing.
    std::optional<X11Display::ErrorTrap> uncheckedErrors;

    unsigned numLockMask = Mod2Mask;
    unsigned altMask = Mod1Mask;
    unsigned superMask = Mod4Mask;
    QHash<quint16, KeyCode> physicalKeycodes; // stored key code -> X keycode
    QHash<KeyCode, const X11KeyTable::ModifierKeyRow *> rowsByKeycode;
    QSet<KeyCode> otherModifierKeycodes;
    // The modifier bits each key code sets while it is down, the lock modifiers aside.
    std::array<unsigned char, 256> modifiersOfKey {};

    struct HotKey
    {
        KeyCombo combo;
        KeyCode keycode;
        unsigned mask;
        bool down = false;
    };
    QList<HotKey> hotKeys;

    struct MouseGrab
    {
        KeyCombo combo;
        unsigned button;
        unsigned mask;
    };
    QList<MouseGrab> mouseGrabs;
    bool grabsSuspended = false;
    // When the grabs last came back after a suspension (seconds of the monotonic clock): a press the
    // recorder saw meanwhile, read only now, is no trigger's.
    double resumedAt = -std::numeric_limits<double>::infinity();
    // The raw events of the keys and buttons are selected: from the first trigger on, before its grab.
    bool following = false;
    // Every modifier key, key press and extra mouse button is reported (a trigger other than a hot key).
    bool watching = false;
    quint64 heldBits = 0;
    // Which presses of a hot key's key are the user's new presses rather than repeats of a key held.
    X11KeyPresses presses;
    // Events taken out of Xlib's queue as the watch began, their data claimed: handled before any
    // other, in the next turn of the event loop rather than inside the call that began it.
    std::deque<XEvent> taken;
    QSet<unsigned> buttonsDown;
    // The watched triggers made of modifier keys alone (one key, or a set), each as the device
    // bits of its keys: they must never reach the application in front as a lone tap.
    QList<quint64> maskedTriggers;
    // Every trigger's press, seen on a thread of its own: also while this thread is held.
    X11TriggerWatch triggerWatch;
    // The key that produces nothing, which this process sends beside held modifier keys: from
    // the XTEST device it is never the user's, however late it is read.
    unsigned maskKeycode = 0;
    // The devices of XTest's made-up events: this process's pastes come from them, as do the
    // keys other programs type.
    QSet<int> xtestDevices;

    // Whether an event at `time` is reported as the triggers' own: not one of a suspension (while
    // suspended the owner ignores them itself).
    bool afterSuspension(std::optional<double> time) const { return !time || *time >= resumedAt; }

    QList<unsigned> lockVariants() const { return { 0u, unsigned(LockMask), numLockMask, LockMask | numLockMask }; }

    void close()
    {
        if (!display)
            return;
        dropTaken();
        QObject::disconnect(aboutToBlock);
        delete notifier;
        notifier = nullptr;
        uncheckedErrors.reset();
        serverClock.detach();
        X11Display::close(display);
        display = nullptr;
    }

    // While waiting for a reply, Xlib reads the events that came before it into its queue,
    // after which the connection no longer looks readable: handle them in the next turn.
    void handleQueuedLater()
    {
        if (display && (!taken.empty() || XEventsQueued(display, QueuedAlready) > 0))
            QMetaObject::invokeMethod(q, &X11GlobalInput::processEvents, Qt::QueuedConnection);
    }

    // Runs `requests` and waits for the server's answer to all of them; the error code of the
    // last failure, or 0.
    template <typename F> unsigned char checked(F requests)
    {
        int error = 0;
        {
            X11Display::ErrorTrap trap(display);
            requests();
            error = trap.lastError();
        }
        handleQueuedLater();
        return static_cast<unsigned char>(error);
    }

    KeyCode xkbKeycode(const char *name)
    {
        KeyCode found = 0;
        XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd);
        if (!xkb)
            return 0;
        if (XkbGetNames(display, XkbKeyNamesMask, xkb) == Success && xkb->names && xkb->names->keys) {
            for (int code = xkb->min_key_code; code <= xkb->max_key_code && !found; ++code) {
                if (std::strncmp(xkb->names->keys[code].name, name, XkbKeyNameLength) == 0)
                    found = KeyCode(code);
            }
        }
        XkbFreeKeyboard(xkb, 0, True);
        return found;
    }

    void loadKeyboard()
    {
        physicalKeycodes.clear();
        rowsByKeycode.clear();
        for (const auto &row : X11KeyTable::modifierKeyRows()) {
            KeyCode code = xkbKeycode(row.xkbName);
            if (!code)
                code = KeyCode(row.evdevKeycode);
            physicalKeycodes.insert(row.keyCode, code);
            rowsByKeycode.insert(code, &row);
        }

        otherModifierKeycodes.clear();
        modifiersOfKey.fill(0);
        unsigned alt = 0, meta = 0, super = 0, numLock = 0;
        if (XModifierKeymap *map = XGetModifierMapping(display)) {
            for (int mod = 0; mod < 8; ++mod) {
                for (int i = 0; i < map->max_keypermod; ++i) {
                    const KeyCode code = map->modifiermap[mod * map->max_keypermod + i];
                    if (!code)
                        continue;
                    otherModifierKeycodes.insert(code);
                    modifiersOfKey[code] |= static_cast<unsigned char>(1u << mod);
                    for (int level = 0; level < 2; ++level) {
                        const KeySym sym = XkbKeycodeToKeysym(display, code, 0, level);
                        if (sym == XK_Num_Lock)
                            numLock = numLock ? numLock : 1u << mod;
                        else if ((sym == XK_Alt_L || sym == XK_Alt_R) && mod >= Mod1MapIndex)
                            alt = alt ? alt : 1u << mod;
                        else if ((sym == XK_Meta_L || sym == XK_Meta_R) && mod >= Mod1MapIndex)
                            meta = meta ? meta : 1u << mod;
                        else if ((sym == XK_Super_L || sym == XK_Super_R) && mod >= Mod1MapIndex)
                            super = super ? super : 1u << mod;
                    }
                }
            }
            XFreeModifiermap(map);
        }
        altMask = alt ? alt : (meta ? meta : Mod1Mask);
        superMask = super ? super : Mod4Mask;
        numLockMask = numLock ? numLock : Mod2Mask;
        for (unsigned char &modifiers : modifiersOfKey)
            modifiers = static_cast<unsigned char>(modifiers & ~(unsigned(LockMask) | numLockMask));
        maskKeycode = X11MaskKey::prepare(display);
        updateTriggerWatch();
    }

    void updateTriggerWatch()
    {
        X11TriggerWatch::Triggers triggers;
        for (const quint64 bits : std::as_const(maskedTriggers)) {
            QList<unsigned> keys;
            for (const auto &row : X11KeyTable::modifierKeyRows()) {
                if (bits & row.deviceBit)
                    keys.append(physicalKeycodes.value(row.keyCode));
            }
            triggers.modifierKeys.append(keys);
        }
        for (const HotKey &hotKey : std::as_const(hotKeys))
            triggers.keys.append({ hotKey.keycode, hotKey.mask });
        for (const MouseGrab &grab : std::as_const(mouseGrabs))
            triggers.buttons.append({ grab.button, grab.mask });
        triggers.modifiersOfKey = modifiersOfKey;
        triggerWatch.setTriggers(triggers);
    }

    unsigned maskFor(quint32 modifiers) const
    {
        unsigned mask = 0;
        for (const auto modifier : X11KeyTable::modifiersFor(modifiers)) {
            switch (modifier) {
            case X11KeyTable::Modifier::shift:
                mask |= ShiftMask;
                break;
            case X11KeyTable::Modifier::control:
                mask |= ControlMask;
                break;
            case X11KeyTable::Modifier::alt:
                mask |= altMask;
                break;
            case X11KeyTable::Modifier::super:
                mask |= superMask;
                break;
            }
        }
        return mask;
    }

    KeyCode keycodeFor(quint16 keyCode)
    {
        const auto key = X11KeyTable::keyFor(keyCode);
        if (!key)
            return 0;
        if (key->physical)
            return physicalKeycodes.value(keyCode);
        return XKeysymToKeycode(display, key->keysym);
    }

    quint64 flagsFromBits(quint64 bits) const
    {
        quint64 flags = bits;
        for (const auto &row : X11KeyTable::modifierKeyRows()) {
            if (bits & row.deviceBit)
                flags |= row.genericFlag;
        }
        return flags;
    }

    quint64 bitsFromKeys(const std::bitset<256> &keys) const
    {
        quint64 bits = 0;
        for (auto it = rowsByKeycode.constBegin(); it != rowsByKeycode.constEnd(); ++it) {
            if (keys.test(it.key()))
                bits |= it.value()->deviceBit;
        }
        return bits;
    }

    // Read while the events are drained: those a measurement of the server's clock reads while it
    // waits for the answer are drained with them.
    std::optional<double> monotonicTime(Time serverTime) { return serverClock.monotonicSeconds(serverTime); }

    GrabStatus statusFor(unsigned char error) const
    {
        if (error == 0)
            return GrabStatus::ok;
        return error == BadAccess ? GrabStatus::inUse : GrabStatus::failed;
    }

    unsigned char grabButton(const MouseGrab &grab)
    {
        return checked([&] {
            for (unsigned variant : lockVariants()) {
                XGrabButton(display, grab.button, grab.mask | variant, root, False, ButtonPressMask | ButtonReleaseMask,
                    GrabModeAsync, GrabModeAsync, None, None);
            }
        });
    }

    void ungrabButton(const MouseGrab &grab)
    {
        for (unsigned variant : lockVariants())
            XUngrabButton(display, grab.button, grab.mask | variant, root);
    }

    unsigned char grabKey(const HotKey &hotKey)
    {
        return checked([&] {
            for (unsigned variant : lockVariants())
                XGrabKey(display, hotKey.keycode, hotKey.mask | variant, root, False, GrabModeAsync, GrabModeAsync);
        });
    }

    void ungrabKey(const HotKey &hotKey)
    {
        for (unsigned variant : lockVariants())
            XUngrabKey(display, hotKey.keycode, hotKey.mask | variant, root);
    }

    void selectRawEvents(bool on)
    {
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
        if (on) {
            XISetMask(mask, XI_RawKeyPress);
            XISetMask(mask, XI_RawKeyRelease);
            XISetMask(mask, XI_RawButtonPress);
            XISetMask(mask, XI_RawButtonRelease);
        }
        XIEventMask eventMask { XIAllMasterDevices, int(sizeof(mask)), mask };
        XISelectEvents(display, root, &eventMask, 1);
    }

    void findXTestDevices()
    {
        xtestDevices.clear();
        int count = 0;
        XIDeviceInfo *devices = XIQueryDevice(display, XIAllDevices, &count);
        for (int i = 0; i < count; ++i) {
            if (devices[i].use == XISlaveKeyboard && std::strstr(devices[i].name, "XTEST"))
                xtestDevices.insert(devices[i].deviceid);
        }
        if (devices)
            XIFreeDeviceInfo(devices);
    }

    // The XTEST device lets go of a key that it holds since a paste, now that the user has let
    // go of it on the keyboard.
    void releaseOnXTest(KeyCode code)
    {
        const X11SyntheticKeys::KeyEvent release { code, false };
        const std::uint64_t batch = X11SyntheticKeys::expect(&release, 1);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
        X11SyntheticKeys::made(batch);
    }

    // A paste pressed a modifier key again that the user held as it began. Every key the user
    // pressed or let go before that press is read by now: if they let go of it meanwhile, the
    // XTEST device lets go of it too, or it would stay down for every application (and the next
    // press of a shortcut made of it would be no press); if they still hold it, it does so at
    // their own release.
    void restoreForTheUser(KeyCode code)
    {
        if (presses.held().test(code)) {
            X11SyntheticKeys::noteRestored(code);
            return;
        }
        X11SyntheticKeys::forgetRestored(code);
        releaseOnXTest(code);
    }

    // Selects the raw events, then reads the keys held: a key held from then on is known, and one
    // pressed after is a new press. Before any grab, so that the raw event of the press that starts
    // a grab always comes first.
    bool follow()
    {
        if (following)
            return true;
        // Keys made up while nothing watched them never come.
        const std::uint64_t made = X11SyntheticKeys::madeSoFar();
        if (checked([&] { selectRawEvents(true); }))
            return false;
        X11SyntheticKeys::forgetMadeBy(made);
        X11HeldKeys keys = X11HeldKeys::read(display, xiOpcode);
        heldBits = bitsFromKeys(keys.held);
        presses.start(keys.held);
        taken.insert(taken.end(), keys.before.begin(), keys.before.end());
        following = true;
        handleQueuedLater();
        return true;
    }

    void dropTaken()
    {
        std::vector<XEvent> events(taken.begin(), taken.end());
        taken.clear();
        X11HeldKeys::free(display, events);
    }

    // Handles every event read so far.
    void drain()
    {
        while (display && !taken.empty()) {
            XEvent event = taken.front();
            taken.pop_front();
            handle(event);
        }
        while (display && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
    }

    void handleRaw(int type, const XIRawEvent *raw)
    {
        const std::optional<double> time = monotonicTime(raw->time);
        const bool repeat = raw->flags & XIKeyRepeat;
        switch (type) {
        case XI_RawKeyPress:
        case XI_RawKeyRelease: {
            const bool pressed = type == XI_RawKeyPress;
            const KeyCode code = KeyCode(raw->detail);
            // The keys of this process's own pastes are not the user's: a shortcut held
            // meanwhile stays held.
            const bool fromXTest = xtestDevices.contains(raw->sourceid);
            bool restores = false;
            if (fromXTest && (code == maskKeycode || X11SyntheticKeys::take(code, pressed, &restores))) {
                if (restores)
                    restoreForTheUser(code);
                break;
            }
            if (!pressed) {
                if (fromXTest)
                    X11SyntheticKeys::forgetRestored(code);
                else if (X11SyntheticKeys::takeRestored(code))
                    releaseOnXTest(code);
            }
            presses.raw(code, pressed, repeat, raw->time);
            if (!handleModifierKey(code, pressed, time) && watching && pressed && !repeat
                && !otherModifierKeycodes.contains(code) && afterSuspension(time)) {
                Q_EMIT q->inputEvent({ GlobalInputEvent::keyDown, 0xFFFF, flagsFromBits(heldBits), 0, time });
            }
            break;
        }
        case XI_RawButtonPress:
        case XI_RawButtonRelease:
            handleButton(unsigned(raw->detail), type == XI_RawButtonPress, time);
            break;
        default:
            break;
        }
    }

    // A modifier key of the table going down or up, reported once as its flags change. False
    // for any other key.
    bool handleModifierKey(KeyCode code, bool pressed, std::optional<double> time)
    {
        const auto *row = rowsByKeycode.value(code);
        if (!row)
            return false;
        const quint64 before = heldBits;
        heldBits = pressed ? (heldBits | row->deviceBit) : (heldBits & ~row->deviceBit);
        if (watching && heldBits != before && afterSuspension(time))
            Q_EMIT q->inputEvent({ GlobalInputEvent::flagsChanged, row->keyCode, flagsFromBits(heldBits), 0, time });
        return true;
    }

    // A button comes as a raw event and, while one of our grabs holds the pointer, as a core
    // event as well; during our own grab the raw release does not come. Each press and release
    // is reported once, from whichever arrives first.
    void handleButton(unsigned xButton, bool pressed, std::optional<double> time)
    {
        const auto button = X11KeyTable::buttonFromX(xButton);
        if (!watching || !button || *button < 2)
            return;
        if (buttonsDown.contains(xButton) == pressed)
            return;
        if (pressed)
            buttonsDown.insert(xButton);
        else
            buttonsDown.remove(xButton);
        if (!afterSuspension(time))
            return;
        const auto type = pressed ? GlobalInputEvent::otherMouseDown : GlobalInputEvent::otherMouseUp;
        Q_EMIT q->inputEvent({ type, 0xFFFF, flagsFromBits(heldBits), *button, time });
    }

    void handleKey(const XKeyEvent &event, bool pressed)
    {
        // While a hot key holds the keyboard, the keys come to us as core events rather than raw
        // ones.
        handleModifierKey(KeyCode(event.keycode), pressed, monotonicTime(event.time));
        const bool newPress = presses.grabbed(event.keycode, pressed, event.time);
        const unsigned state = event.state & 0xFF & ~(unsigned(LockMask) | numLockMask);
        for (HotKey &hotKey : hotKeys) {
            if (hotKey.keycode != event.keycode)
                continue;
            if (pressed) {
                // Auto-repeat is detectable, so a held key repeats presses only: one is enough. A
                // key held from before the grab took it (as the shortcut was registered or recorded)
                // comes first as such a repeat, which is no press of the user's.
                if (hotKey.down || !newPress || state != hotKey.mask)
                    continue;
                hotKey.down = true;
                Q_EMIT q->hotKeyPressed(hotKey.combo, monotonicTime(event.time));
            } else if (hotKey.down) {
                hotKey.down = false;
                Q_EMIT q->hotKeyReleased(hotKey.combo, monotonicTime(event.time));
            }
        }
    }

    // An XInput event's data may have been claimed already (taken as the watch began).
    void handle(XEvent &event)
    {
        if (event.type == GenericEvent && event.xcookie.extension == xiOpcode) {
            if (event.xcookie.data || XGetEventData(display, &event.xcookie)) {
                handleRaw(event.xcookie.evtype, static_cast<const XIRawEvent *>(event.xcookie.data));
                XFreeEventData(display, &event.xcookie);
            }
            return;
        }
        switch (event.type) {
        case KeyPress:
            handleKey(event.xkey, true);
            break;
        case KeyRelease:
            handleKey(event.xkey, false);
            break;
        case MappingNotify:
            XRefreshKeyboardMapping(&event.xmapping);
            loadKeyboard();
            break;
        case ButtonPress:
        case ButtonRelease:
            // A click taken by one of our grabs: it reaches no other window.
            if (watching)
                handleButton(event.xbutton.button, event.type == ButtonPress, monotonicTime(event.xbutton.time));
            break;
        default:
            break;
        }
    }
};

X11GlobalInput::X11GlobalInput(Clock &clock, QObject *parent)
    : GlobalInputSource(parent)
    , d(new Private { this, clock, X11ServerClock(clock) })
{ }

X11GlobalInput::~X11GlobalInput()
{
    if (d->display) {
        releaseAll();
        d->close();
    }
}

bool X11GlobalInput::open()
{
    if (d->display)
        return true;
    Display *display = X11Display::open();
    if (!display) {
        qCWarning(Logger::hotkeys) << "No X display to watch the keyboard and mouse on";
        return false;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    int opcode = 0;
    const bool hasXTest = XTestQueryExtension(display, &event, &error, &major, &minor);
    bool hasXInput = XQueryExtension(display, "XInputExtension", &opcode, &event, &error);
    // Raw events reach us during other clients' grabs from XInput 2.1 on.
    int xiMajor = 2, xiMinor = 2;
    hasXInput = hasXInput && XIQueryVersion(display, &xiMajor, &xiMinor) == Success
        && (xiMajor > 2 || (xiMajor == 2 && xiMinor >= 1));
    if (!hasXTest || !hasXInput) {
        qCWarning(Logger::hotkeys) << "The X display lacks XTEST or XInput 2.1; global shortcuts are not available";
        X11Display::close(display);
        return false;
    }
    d->display = display;
    d->xiOpcode = opcode;
    d->root = DefaultRootWindow(display);
    d->uncheckedErrors.emplace(display);
    d->findXTestDevices();
    d->serverClock.attach(display);
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    d->loadKeyboard();

    d->notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, &X11GlobalInput::processEvents);
    // Events that Xlib read while waiting for a reply sit in its queue without the socket
    // becoming readable again: handle them before the event loop goes to sleep.
    if (auto *dispatcher = QAbstractEventDispatcher::instance(thread())) {
        d->aboutToBlock = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (d->display && XEventsQueued(d->display, QueuedAlready) > 0)
                processEvents();
        });
    }
    return true;
}

void X11GlobalInput::processEvents()
{
    if (!d->display)
        return;
    // The X server has gone (the session ends): its connection, readable for good, is no longer
    // watched.
    if (X11Display::isBroken(d->display)) {
        d->notifier->setEnabled(false);
        return;
    }
    const std::uint64_t made = X11SyntheticKeys::madeSoFar();
    d->drain();
    // Keys this process made up before the events were read and that have not come back: once the
    // X server has answered a request sent after them, everything it made before is read, and what
    // has still not come never will. Until then they are expected, however long this thread was
    // kept from its events.
    if (d->display && !X11Display::isBroken(d->display) && X11SyntheticKeys::awaitsMadeBy(made)) {
        XSync(d->display, False);
        d->drain();
        X11SyntheticKeys::forgetMadeBy(made);
    }
}

GlobalInputSource::GrabStatus X11GlobalInput::grabHotKey(const KeyCombo &combo)
{
    if (!open())
        return GrabStatus::failed;
    const KeyCode keycode = d->keycodeFor(combo.keyCode);
    if (!keycode) {
        qCWarning(Logger::hotkeys) << "No key on this keyboard for" << combo.displayString();
        return GrabStatus::failed;
    }
    if (!d->follow())
        return GrabStatus::failed;
    const Private::HotKey hotKey { combo, keycode, d->maskFor(combo.modifiers) };
    const unsigned char error = d->grabKey(hotKey);
    if (error || d->grabsSuspended) {
        // Give back whichever variants did go through (all of them while suspended: the grab
        // was made only to learn whether another client holds the key).
        d->ungrabKey(hotKey);
        XSync(d->display, False);
        if (error)
            return d->statusFor(error);
    }
    d->hotKeys.append(hotKey);
    d->updateTriggerWatch();
    return GrabStatus::ok;
}

GlobalInputSource::GrabStatus X11GlobalInput::watchTrigger(const KeyCombo &combo)
{
    if (!open() || !d->follow())
        return GrabStatus::failed;
    d->watching = true;
    const KeyCombo::Kind kind = combo.kind();
    if (kind.kindCase == KeyCombo::Kind::soloModifier || kind.kindCase == KeyCombo::Kind::modifierSet) {
        quint64 keys = 0;
        for (const auto &row : X11KeyTable::modifierKeyRows()) {
            if (kind.kindCase == KeyCombo::Kind::soloModifier ? row.keyCode == combo.keyCode
                                                              : (kind.bits & row.deviceBit))
                keys |= row.deviceBit;
        }
        if (keys) {
            d->maskedTriggers.append(keys);
            d->updateTriggerWatch();
        }
    }
    if (kind.kindCase != KeyCombo::Kind::mouseButton)
        return GrabStatus::ok;
    const Private::MouseGrab grab { combo, X11KeyTable::xButtonFor(kind.button), d->maskFor(combo.modifiers) };
    if (!d->grabsSuspended) {
        if (const unsigned char error = d->grabButton(grab)) {
            d->ungrabButton(grab);
            XSync(d->display, False);
            return d->statusFor(error);
        }
    }
    d->mouseGrabs.append(grab);
    d->updateTriggerWatch();
    return GrabStatus::ok;
}

void X11GlobalInput::releaseAll()
{
    if (!d->display)
        return;
    if (!d->grabsSuspended) {
        for (const auto &hotKey : std::as_const(d->hotKeys))
            d->ungrabKey(hotKey);
    }
    d->hotKeys.clear();
    if (!d->grabsSuspended) {
        for (const auto &grab : std::as_const(d->mouseGrabs))
            d->ungrabButton(grab);
    }
    d->mouseGrabs.clear();
    d->maskedTriggers.clear();
    d->updateTriggerWatch();
    if (d->following)
        d->selectRawEvents(false);
    d->dropTaken();
    d->following = false;
    d->watching = false;
    d->heldBits = 0;
    d->buttonsDown.clear();
    d->checked([] {});
}

void X11GlobalInput::setEarlyPressHandler(std::function<void(double time)> handler)
{
    d->triggerWatch.setTriggerDownHandler(std::move(handler));
}

void X11GlobalInput::setEarlyReleaseHandler(std::function<void(double time)> handler)
{
    d->triggerWatch.setTriggerUpHandler(std::move(handler));
}

void X11GlobalInput::setGrabsSuspended(bool suspended)
{
    if (d->grabsSuspended == suspended)
        return;
    d->grabsSuspended = suspended;
    if (!suspended)
        d->resumedAt = d->clock.monotonicSeconds();
    d->triggerWatch.setSuspended(suspended);
    if (!d->display)
        return;
    for (auto &hotKey : d->hotKeys) {
        // A key held when its grab goes never sends us its release.
        hotKey.down = false;
        if (suspended)
            d->ungrabKey(hotKey);
        else if (const unsigned char error = d->grabKey(hotKey))
            qCWarning(Logger::hotkeys) << "Could not take back the hot key" << hotKey.combo.displayString() << "error"
                                       << error;
    }
    for (const auto &grab : std::as_const(d->mouseGrabs)) {
        if (suspended)
            d->ungrabButton(grab);
        else if (const unsigned char error = d->grabButton(grab))
            qCWarning(Logger::hotkeys) << "Could not take back the mouse button of" << grab.combo.displayString()
                                       << "error" << error;
    }
    XSync(d->display, False);
}

bool X11GlobalInput::isPhysicallyDown(const KeyCombo &combo)
{
    if (!open())
        return false;
    const auto handleQueued = qScopeGuard([this] { d->handleQueuedLater(); });
    char keys[32];
    XQueryKeymap(d->display, keys);
    auto isDown = [&](KeyCode code) { return code && (keys[code / 8] & (1 << (code % 8))); };

    const KeyCombo::Kind kind = combo.kind();
    switch (kind.kindCase) {
    case KeyCombo::Kind::mouseButton: {
        int pointer = 0;
        if (!XIGetClientPointer(d->display, None, &pointer))
            return false;
        Window rootReturn = 0, childReturn = 0;
        double rootX = 0, rootY = 0, winX = 0, winY = 0;
        XIButtonState buttons {};
        XIModifierState modifiers {};
        XIGroupState group {};
        if (!XIQueryPointer(d->display, pointer, d->root, &rootReturn, &childReturn, &rootX, &rootY, &winX, &winY,
                &buttons, &modifiers, &group))
            return false;
        const unsigned button = X11KeyTable::xButtonFor(kind.button);
        const bool down = int(button) < buttons.mask_len * 8 && XIMaskIsSet(buttons.mask, button);
        XFree(buttons.mask);
        return down;
    }
    case KeyCombo::Kind::modifierSet: {
        bool any = false;
        for (const auto &row : KeyCombo::modifierKeys()) {
            if (!(kind.bits & row.bit))
                continue;
            any = true;
            if (!isDown(d->physicalKeycodes.value(row.keyCode)))
                return false;
        }
        return any;
    }
    case KeyCombo::Kind::soloModifier:
        return isDown(d->physicalKeycodes.value(combo.keyCode));
    case KeyCombo::Kind::key: {
        KeyCode code = 0;
        for (const auto &hotKey : std::as_const(d->hotKeys)) {
            if (hotKey.combo == combo)
                code = hotKey.keycode;
        }
        if (!code)
            code = d->keycodeFor(combo.keyCode);
        if (!isDown(code))
            return false;
        const quint64 flags = d->flagsFromBits(d->bitsFromKeys(X11HeldKeys::fromKeymap(keys)));
        const quint64 wanted = combo.modifiers & KeyCombo::genericModifierMask;
        return (flags & wanted) == wanted;
    }
    }
    return false;
}
