#include "Core/Hotkeys/HotkeyManager.h"
#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Platform/KeySynthesizer.h"
#include "Platform/Linux/LogindSleepMonitor.h"
#include "Platform/Linux/X11Display.h"
#include "Platform/Linux/X11GlobalInput.h"
#include "Platform/Linux/X11SyntheticKeys.h"
#include "Platform/SleepMonitor.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr unsigned kRightAltKeycode = 108;
constexpr unsigned kLeftAltKeycode = 64;
constexpr unsigned kLeftControlKeycode = 37;
constexpr unsigned kLeftShiftKeycode = 50;

const KeyCombo kRightAlt { 61, 0 };
const KeyCombo kCtrlShiftK { 40, KeyCombo::controlFlag | KeyCombo::shiftFlag };
const KeyCombo kMiddle { 1002, 0 };

// Another X client: types and clicks through XTest, by exact key code.
struct Injector
{
    Display *display = XOpenDisplay(nullptr);
    ~Injector() { XCloseDisplay(display); }

    void key(unsigned keycode, bool down)
    {
        XTestFakeKeyEvent(display, keycode, down, CurrentTime);
        XSync(display, False);
    }
    void button(unsigned button, bool down)
    {
        XTestFakeButtonEvent(display, button, down, CurrentTime);
        XSync(display, False);
    }
    // A key (or, without one, a button) let go and pressed again `gapMs` later by the X server's own
    // clock: it holds the press back that long.
    void letGoAndPressAgain(unsigned keycode, unsigned button, unsigned long gapMs)
    {
        if (keycode) {
            XTestFakeKeyEvent(display, keycode, False, CurrentTime);
            XTestFakeKeyEvent(display, keycode, True, gapMs);
        } else {
            XTestFakeButtonEvent(display, button, False, CurrentTime);
            XTestFakeButtonEvent(display, button, True, gapMs);
        }
        XSync(display, False);
    }
    // A key or button let go once the X server has seen it held through its auto-repeat delay and a
    // few repeats more, by the server's own clock: it holds the event back that long, and this
    // returns once it has taken it.
    void releaseAfterRepeats(unsigned keycode, unsigned button)
    {
        unsigned delay = 0, interval = 0;
        XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval);
        const unsigned long held = delay + 4 * interval;
        if (keycode)
            XTestFakeKeyEvent(display, keycode, False, held);
        else
            XTestFakeButtonEvent(display, button, False, held);
        XSync(display, False);
    }
    unsigned keycode(KeySym sym) { return XKeysymToKeycode(display, sym); }
    // Whether the X server holds the key down, whoever pressed it.
    bool isDown(unsigned keycode)
    {
        char keys[32] = {};
        XQueryKeymap(display, keys);
        return keys[keycode / 8] & (1 << (keycode % 8));
    }
};

// A window under the pointer that notes the clicks it receives.
struct ProbeWindow
{
    Display *display = XOpenDisplay(nullptr);
    Window window = 0;

    ProbeWindow()
    {
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        attributes.event_mask = ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
        window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, CopyFromParent, InputOutput,
            CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
        XMapRaised(display, window);
        XSync(display, False);
        XEvent event;
        XWindowEvent(display, window, StructureNotifyMask, &event); // mapped
        XTestFakeMotionEvent(display, -1, 400, 300, CurrentTime);
        XSync(display, False);
    }
    ~ProbeWindow()
    {
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    // The buttons pressed on the window since the last call.
    QList<unsigned> presses()
    {
        XSync(display, False);
        QList<unsigned> buttons;
        XEvent event;
        while (XCheckWindowEvent(display, window, ButtonPressMask | ButtonReleaseMask | StructureNotifyMask, &event)) {
            if (event.type == ButtonPress)
                buttons << event.xbutton.button;
        }
        return buttons;
    }
};

// Real X11 input handed on without the events' own times, so that the manager times each one by
// the test's clock as it handles it. Its right Alt releases can be lost on the way, as a dropped
// event would be.
class ClockedInput final : public GlobalInputSource
{
public:
    explicit ClockedInput(bool dropsReleases)
    {
        connect(&real, &GlobalInputSource::hotKeyPressed, this,
            [this](const KeyCombo &combo, std::optional<double>) { Q_EMIT hotKeyPressed(combo, std::nullopt); });
        connect(&real, &GlobalInputSource::hotKeyReleased, this,
            [this](const KeyCombo &combo, std::optional<double>) { Q_EMIT hotKeyReleased(combo, std::nullopt); });
        connect(&real, &GlobalInputSource::inputEvent, this, [this, dropsReleases](GlobalInputEvent event) {
            const bool rightAltUp
                = event.type == GlobalInputEvent::flagsChanged && event.keyCode == 61 && !(event.flags & 0x40);
            event.time.reset();
            if (!(dropsReleases && rightAltUp))
                Q_EMIT inputEvent(event);
        });
    }
    bool open() override
    {
        if (refusals > 0) {
            --refusals;
            return false;
        }
        return real.open();
    }
    GrabStatus grabHotKey(const KeyCombo &combo) override { return real.grabHotKey(combo); }
    GrabStatus watchTrigger(const KeyCombo &combo) override { return real.watchTrigger(combo); }
    void releaseAll() override { real.releaseAll(); }
    void setGrabsSuspended(bool suspended) override { real.setGrabsSuspended(suspended); }
    bool isPhysicallyDown(const KeyCombo &combo) override { return real.isPhysicallyDown(combo); }
    void setEarlyPressHandler(std::function<void(double time)> handler) override
    {
        real.setEarlyPressHandler(std::move(handler));
    }
    void setEarlyReleaseHandler(std::function<void(double time)> handler) override
    {
        real.setEarlyReleaseHandler(std::move(handler));
    }

    X11GlobalInput real { Clock::system() };
    // How many times more the desktop gives no input, as when it is not up yet.
    int refusals = 0;
};

struct Recorder
{
    QStringList calls;
    void attach(HotkeyManager &manager)
    {
        manager.onStartDictation = [this](const HotkeyManager::Press &) {
            calls << u"start"_qs;
            return true;
        };
        manager.onStopDictation = [this](double) { calls << u"stop"_qs; };
        manager.onCancelDictation = [this](double) { calls << u"cancel"_qs; };
    }
};

// The X server's keys and buttons on a clock of the test's own: how long a key is held and the
// pauses between presses are the test's to set, and nothing sleeps for them. The events come
// without their own times (ClockedInput), so that each one is timed by the clock as it is handled.
// What the test waits for is the X server's events reaching the manager, in order.
struct Rig
{
    explicit Rig(KeyCombo combo, std::optional<KeyCombo> secondary = std::nullopt, bool dropsReleases = false)
        : input(std::make_unique<ClockedInput>(dropsReleases))
        , manager(combo, secondary, *input, sleep, clock)
    {
        recorder.attach(manager);
        QObject::connect(input.get(), &GlobalInputSource::inputEvent, input.get(),
            [this](const GlobalInputEvent &event) { seen.append(event); });
    }

    // Waits until the manager has been handed an input event that `wanted` accepts, among those
    // since `seen` was last cleared, and has carried out what that event and the ones before it
    // asked of it.
    bool handled(const std::function<bool(const GlobalInputEvent &)> &wanted)
    {
        const bool came = QTest::qWaitFor([&] { return std::ranges::any_of(seen, wanted); }, 5000);
        QCoreApplication::sendPostedEvents();
        return came;
    }
    // Waits until the manager has handled the release of the trigger: whatever it does about the
    // release is done.
    bool released()
    {
        return QTest::qWaitFor([this] { return !manager.isTriggerDown(); }, 5000);
    }

    FakeClock clock;
    std::unique_ptr<GlobalInputSource> input;
    SleepMonitor sleep;
    HotkeyManager manager;
    Recorder recorder;
    QList<GlobalInputEvent> seen;
};

bool isKeyDown(const GlobalInputEvent &event)
{
    return event.type == GlobalInputEvent::keyDown;
}

// What the thread that watches the keys reports, as it reports it: the times of the presses and of
// the releases, and whether all came on a thread other than the main one.
struct EarlyReports
{
    std::mutex lock;
    QList<double> presses;
    QList<double> releases;
    bool offTheMainThread = true;
    const std::thread::id mainThread = std::this_thread::get_id();

    explicit EarlyReports(HotkeyManager &manager)
    {
        manager.setEarlyPressHandler([this](double at) { note(presses, at); });
        manager.setEarlyReleaseHandler([this](double at) { note(releases, at); });
    }
    void note(QList<double> &times, double at)
    {
        std::lock_guard guard(lock);
        times.append(at);
        offTheMainThread = offTheMainThread && std::this_thread::get_id() != mainThread;
    }
    // Waits, without turning the event loop (as a main thread held still), until a release at
    // `since` or later is reported: every report before it has come too.
    bool releasedSince(double since)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            {
                std::lock_guard guard(lock);
                if (std::ranges::any_of(releases, [&](double at) { return at >= since; }))
                    return true;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

} // namespace

class TestHotkeyManagerDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rightAlt();
    void ownKeysReadLateAreNotTheUsers();
    void triggerLetGoAsAPasteBeginsIsNotLeftDown_data();
    void triggerLetGoAsAPasteBeginsIsNotLeftDown();
    void triggerPressedAsAPasteBeginsIsHeldToItsRelease();
    void keyCombo();
    void mouseButtonIsTakenFromTheWindow();
    void triggerDownIsReportedOffTheMainThread_data();
    void triggerDownIsReportedOffTheMainThread();
    void letGoAndPressedAgainAtOnceIsOneHold_data();
    void letGoAndPressedAgainAtOnceIsOneHold();
    void pressAndReleaseReadLateKeepTheirOwnTimes_data();
    void triggerHeldAcrossItsRegistrationIsNoPress_data();
    void triggerHeldAcrossItsRegistrationIsNoPress();
    void pressAndReleaseReadLateKeepTheirOwnTimes();
    void missedReleaseIsMadeUp();
    void shortcutHeldByAnotherClient();
    void reregistersAfterWake();
};

namespace {
QString missed(const QString &trigger)
{
    return LogCapture::line(QtCriticalMsg, HotkeyManager::missedReleaseLog, u" (%1)"_qs.arg(trigger));
}
} // namespace

void TestHotkeyManagerDesktop::rightAlt()
{
    using namespace std::chrono_literals;
    LogCapture log(Logger::hotkeys().categoryName());
    Injector inject;
    Rig rig(kRightAlt);
    QStringList &calls = rig.recorder.calls;
    rig.manager.registerShortcuts();
    QVERIFY(rig.manager.isRegistered());

    // Held 1 s: start, then stop.
    inject.key(kRightAltKeycode, true);
    QTRY_COMPARE(calls, QStringList { u"start"_qs });
    rig.clock.advance(1000ms);
    inject.key(kRightAltKeycode, false);
    QTRY_COMPARE(calls, (QStringList { u"start"_qs, u"stop"_qs }));

    // Held 0.2 s: discarded.
    calls.clear();
    rig.clock.advance(300ms);
    inject.key(kRightAltKeycode, true);
    QTRY_COMPARE(calls, QStringList { u"start"_qs });
    rig.clock.advance(200ms);
    inject.key(kRightAltKeycode, false);
    QTRY_COMPARE(calls, (QStringList { u"start"_qs, u"cancel"_qs }));

    // A double tap locks; the next press stops.
    calls.clear();
    rig.clock.advance(700ms);
    inject.key(kRightAltKeycode, true);
    QTRY_COMPARE(calls, QStringList { u"start"_qs });
    rig.clock.advance(100ms);
    inject.key(kRightAltKeycode, false);
    QTRY_COMPARE(calls, (QStringList { u"start"_qs, u"cancel"_qs }));
    rig.clock.advance(100ms);
    inject.key(kRightAltKeycode, true);
    QTRY_COMPARE(calls, (QStringList { u"start"_qs, u"cancel"_qs, u"start"_qs }));
    QVERIFY(rig.manager.isLocked());
    inject.key(kRightAltKeycode, false);
    QVERIFY(rig.released());
    QCOMPARE(calls.size(), 3);
    rig.clock.advance(500ms);
    inject.key(kRightAltKeycode, true);
    QTRY_COMPARE(calls.size(), 4);
    QCOMPARE(calls.last(), u"stop"_qs);
    inject.key(kRightAltKeycode, false);
    QVERIFY(rig.released());

    // A key typed during a hold cancels it once; the release then does nothing.
    calls.clear();
    rig.clock.advance(600ms);
    inject.key(kRightAltKeycode, true);
    QTRY_COMPARE(calls, QStringList { u"start"_qs });
    rig.clock.advance(500ms);
    const unsigned a = inject.keycode(XK_a);
    inject.key(a, true);
    inject.key(a, false);
    inject.key(a, true);
    inject.key(a, false);
    QTRY_COMPARE(calls, (QStringList { u"start"_qs, u"cancel"_qs }));
    inject.key(kRightAltKeycode, false);
    QVERIFY(rig.released());
    QCOMPARE(calls.size(), 2);

    // Hands-free: each press starts or stops.
    calls.clear();
    rig.manager.setInteractionMode(HotkeyManager::InteractionMode::handsFree);
    for (int i = 0; i < 3; ++i) {
        rig.clock.advance(600ms);
        inject.key(kRightAltKeycode, true);
        QTRY_COMPARE(calls.size(), i + 1);
        rig.clock.advance(100ms);
        inject.key(kRightAltKeycode, false);
        QVERIFY(rig.released());
    }
    QCOMPARE(calls, (QStringList { u"start"_qs, u"stop"_qs, u"start"_qs }));
    // Every release above was seen as it happened, none made up.
    QCOMPARE(log.count(missed(u"Right Alt"_qs)), 0);
}

// The keys this program makes up itself, read long after they were sent (the main thread held
// still by a slow call): the key sent beside a held lone modifier, and a paste's keys, which let go
// of the held shortcut and press it again. None of them is the user's: the hold goes on, and ends
// at the user's own release.
void TestHotkeyManagerDesktop::ownKeysReadLateAreNotTheUsers()
{
    Injector inject;
    Rig rig(kRightAlt);
    QStringList &calls = rig.recorder.calls;
    EarlyReports reports(rig.manager);
    rig.manager.registerShortcuts();
    QVERIFY(rig.manager.isRegistered());
    // Longer than any key's way back to this program: the time the thread is held is the behaviour.
    constexpr int heldStillMs = 1500;
    // Left Shift, which the shortcut does not use: once its press is handled, so is all before it.
    const auto handledUpToShift = [&] {
        inject.key(kLeftShiftKeycode, true);
        inject.key(kLeftShiftKeycode, false);
        return rig.handled([](const GlobalInputEvent &event) {
            return event.type == GlobalInputEvent::flagsChanged && event.keyCode != kRightAlt.keyCode;
        });
    };

    inject.key(kRightAltKeycode, true);
    QTest::qSleep(heldStillMs);
    QVERIFY(handledUpToShift());
    QCOMPARE(calls, QStringList { u"start"_qs });

    rig.seen.clear();
    QVERIFY(KeySynthesizer::system().send(KeySynthesizer::Key::paste));
    QTest::qSleep(heldStillMs);
    QVERIFY(handledUpToShift());
    QCOMPARE(calls, QStringList { u"start"_qs });
    QVERIFY(rig.manager.isTriggerDown());

    rig.clock.advance(std::chrono::seconds(1));
    const double beforeRelease = Clock::system().monotonicSeconds();
    inject.key(kRightAltKeycode, false);
    QVERIFY(rig.released());
    QCOMPARE(calls, (QStringList { u"start"_qs, u"stop"_qs }));
    // The thread that watches the keys saw one hold too: the recording held to talk ends at the
    // user's own release, not at the paste's.
    QVERIFY(reports.releasedSince(beforeRelease - 0.005));
    std::lock_guard guard(reports.lock);
    QCOMPARE(reports.presses.size(), 1);
    QCOMPARE(reports.releases.size(), 1);
}

void TestHotkeyManagerDesktop::triggerLetGoAsAPasteBeginsIsNotLeftDown_data()
{
    QTest::addColumn<bool>("releaseReadFirst");
    QTest::newRow("its release read before the paste's keys") << true;
    QTest::newRow("its release read after them") << false;
}

// The paste read right Alt held (the user holding the shortcut) and the user let go of it an
// instant later, before the paste let go of it and pressed it again for them. Nobody holds it
// now: it must not stay down on the X server, or every application would see Alt held and the
// user's next press of the shortcut would be no press.
void TestHotkeyManagerDesktop::triggerLetGoAsAPasteBeginsIsNotLeftDown()
{
    using namespace std::chrono_literals;
    QFETCH(bool, releaseReadFirst);
    Injector inject;
    Rig rig(kRightAlt);
    QStringList &calls = rig.recorder.calls;
    rig.manager.registerShortcuts();
    QVERIFY(rig.manager.isRegistered());
    inject.key(kRightAltKeycode, true);
    QTRY_COMPARE(calls, QStringList { u"start"_qs });
    rig.clock.advance(1s);

    inject.key(kRightAltKeycode, false);
    if (releaseReadFirst)
        QVERIFY(rig.released());
    const std::vector<unsigned> paste { inject.keycode(XK_Control_L), inject.keycode(XK_v) };
    QVERIFY(X11SyntheticKeys::sendChord(X11Display::connection(), paste, { kRightAltKeycode }));
    QVERIFY(rig.released());
    QCOMPARE(calls, (QStringList { u"start"_qs, u"stop"_qs }));
    QTRY_VERIFY(!inject.isDown(kRightAltKeycode));

    rig.clock.advance(1s);
    inject.key(kRightAltKeycode, true);
    QTRY_COMPARE(calls, (QStringList { u"start"_qs, u"stop"_qs, u"start"_qs }));
    rig.clock.advance(1s);
    inject.key(kRightAltKeycode, false);
    QVERIFY(rig.released());
    QCOMPARE(calls, (QStringList { u"start"_qs, u"stop"_qs, u"start"_qs, u"stop"_qs }));
    QVERIFY(!inject.isDown(kRightAltKeycode));
}

// The trigger pressed an instant before a paste read it held, its press read after the paste's
// keys were expected: the press is the user's, the key stays down while they hold it (the paste
// lets go of it and presses it again), and their release ends the hold and leaves it up.
void TestHotkeyManagerDesktop::triggerPressedAsAPasteBeginsIsHeldToItsRelease()
{
    using namespace std::chrono_literals;
    Injector inject;
    Rig rig(kRightAlt);
    QStringList &calls = rig.recorder.calls;
    rig.manager.registerShortcuts();
    QVERIFY(rig.manager.isRegistered());

    inject.key(kRightAltKeycode, true);
    const std::vector<unsigned> paste { inject.keycode(XK_Control_L), inject.keycode(XK_v) };
    QVERIFY(X11SyntheticKeys::sendChord(X11Display::connection(), paste, { kRightAltKeycode }));
    QTRY_COMPARE(calls, QStringList { u"start"_qs });
    QTest::qWait(200);
    QCOMPARE(calls, QStringList { u"start"_qs });
    QVERIFY(rig.manager.isTriggerDown());
    QVERIFY(inject.isDown(kRightAltKeycode));

    rig.clock.advance(1s);
    inject.key(kRightAltKeycode, false);
    QVERIFY(rig.released());
    QCOMPARE(calls, (QStringList { u"start"_qs, u"stop"_qs }));
    QTRY_VERIFY(!inject.isDown(kRightAltKeycode));
}

void TestHotkeyManagerDesktop::keyCombo()
{
    using namespace std::chrono_literals;
    LogCapture log(Logger::hotkeys().categoryName());
    Injector inject;
    // Right Alt alone as the second shortcut: watched at the same time, it must not be fooled
    // by the modifier keys of the combo.
    Rig rig(kCtrlShiftK, kRightAlt);
    QStringList &calls = rig.recorder.calls;
    rig.manager.registerShortcuts();
    QVERIFY(rig.manager.isRegistered());
    const unsigned k = inject.keycode(XK_k);

    // K without Shift is not the shortcut.
    inject.key(kLeftControlKeycode, true);
    inject.key(k, true);
    inject.key(k, false);
    QVERIFY(rig.handled(isKeyDown));
    QVERIFY(calls.isEmpty());

    inject.key(kLeftShiftKeycode, true);
    inject.key(k, true);
    QTRY_COMPARE(calls, QStringList { u"start"_qs });
    // Held past the auto-repeat delay: still one press. The X server repeats a held key on its
    // own clock (after 660 ms on the test desktop) and only to the shortcut's grab, which no one
    // else sees: this is real time.
    QTest::qWait(800);
    rig.clock.advance(800ms);
    rig.seen.clear();
    inject.key(kLeftShiftKeycode, false);
    inject.key(kLeftControlKeycode, false);
    QVERIFY(rig.handled([](const GlobalInputEvent &event) {
        return event.type == GlobalInputEvent::flagsChanged
            && !(event.flags & (KeyCombo::controlFlag | KeyCombo::shiftFlag));
    }));
    QCOMPARE(calls, QStringList { u"start"_qs });
    inject.key(k, false);
    QTRY_COMPARE(calls, (QStringList { u"start"_qs, u"stop"_qs }));
    QCOMPARE(log.count(missed(u"Ctrl+Shift+K"_qs)), 0);

    // The modifiers let go during the combo's grab are known to be up: right Alt is alone.
    rig.clock.advance(600ms);
    inject.key(kRightAltKeycode, true);
    QTRY_COMPARE(calls, (QStringList { u"start"_qs, u"stop"_qs, u"start"_qs }));
    rig.clock.advance(500ms);
    inject.key(kRightAltKeycode, false);
    QTRY_COMPARE(calls, (QStringList { u"start"_qs, u"stop"_qs, u"start"_qs, u"stop"_qs }));
}

void TestHotkeyManagerDesktop::mouseButtonIsTakenFromTheWindow()
{
    using namespace std::chrono_literals;
    LogCapture log(Logger::hotkeys().categoryName());
    Injector inject;
    ProbeWindow probe;
    QCOMPARE(probe.presses(), QList<unsigned>());
    // Without a trigger, the probe gets the middle click.
    inject.button(2, true);
    inject.button(2, false);
    QCOMPARE(probe.presses(), QList<unsigned> { 2 });

    Rig rig(kMiddle);
    QStringList &calls = rig.recorder.calls;
    rig.manager.registerShortcuts();
    QVERIFY(rig.manager.isRegistered());

    inject.button(2, true);
    QTRY_COMPARE(calls, QStringList { u"start"_qs });
    rig.clock.advance(500ms);
    inject.button(2, false);
    QTRY_COMPARE(calls, (QStringList { u"start"_qs, u"stop"_qs }));
    QCOMPARE(log.count(missed(u"Middle Click"_qs)), 0);
    QCOMPARE(probe.presses(), QList<unsigned>());

    // With Alt held the same button is an ordinary click: it reaches the window and is no trigger.
    rig.clock.advance(600ms);
    inject.key(kLeftAltKeycode, true);
    inject.button(2, true);
    inject.button(2, false);
    inject.key(kLeftAltKeycode, false);
    QCOMPARE(probe.presses(), QList<unsigned> { 2 });
    // Another extra button reaches the window too.
    rig.seen.clear();
    inject.button(8, true);
    inject.button(8, false);
    QCOMPARE(probe.presses(), QList<unsigned> { 8 });
    // The manager has had every click, the last one (X's button 8 is its button 3) included.
    QVERIFY(rig.handled([](const GlobalInputEvent &event) {
        return event.type == GlobalInputEvent::otherMouseUp && event.button == 3;
    }));
    QCOMPARE(calls.size(), 2);

    // Once unregistered, the window gets the click again.
    rig.manager.unregister();
    inject.button(2, true);
    inject.button(2, false);
    QCOMPARE(probe.presses(), QList<unsigned> { 2 });
}

namespace {
// A press of a key, by its keysym, or of a button.
struct Press
{
    KeySym keysym = 0;
    unsigned button = 0;
};
} // namespace

Q_DECLARE_METATYPE(Press)

void TestHotkeyManagerDesktop::triggerDownIsReportedOffTheMainThread_data()
{
    QTest::addColumn<KeyCombo>("trigger");
    // The X key codes held with the press, for the trigger and for a press just before it that is
    // none (empty: none made).
    QTest::addColumn<QList<unsigned>>("modifiers");
    QTest::addColumn<QList<unsigned>>("otherModifiers");
    QTest::addColumn<Press>("press");

    QTest::newRow("right Alt") << kRightAlt << QList<unsigned> {} << QList<unsigned> {} << Press { XK_Alt_R, 0 };
    QTest::newRow("Ctrl+Shift+K, after K with Ctrl alone")
        << kCtrlShiftK << QList<unsigned> { kLeftControlKeycode, kLeftShiftKeycode }
        << QList<unsigned> { kLeftControlKeycode } << Press { XK_k, 0 };
    QTest::newRow("middle button, after one with Alt")
        << kMiddle << QList<unsigned> {} << QList<unsigned> { kLeftAltKeycode } << Press { 0, 2 };
    QTest::newRow("Shift+middle button, after one with Shift and Ctrl")
        << KeyCombo { kMiddle.keyCode, KeyCombo::shiftFlag } << QList<unsigned> { kLeftShiftKeycode }
        << QList<unsigned> { kLeftShiftKeycode, kLeftControlKeycode } << Press { 0, 2 };
}

// However long the main thread takes to come to its events, the trigger's press and release are
// reported at once from the thread that watches the keys and buttons, with their own times: a hot
// key's key or a mouse trigger's button with exactly its modifiers, as its grab takes it, and
// modifier keys alone. A press with other modifiers is no trigger, and its release none either.
void TestHotkeyManagerDesktop::triggerDownIsReportedOffTheMainThread()
{
    QFETCH(KeyCombo, trigger);
    QFETCH(QList<unsigned>, modifiers);
    QFETCH(QList<unsigned>, otherModifiers);
    QFETCH(Press, press);
    Injector inject;
    Rig rig(trigger);
    EarlyReports reports(rig.manager);
    rig.manager.registerShortcuts();
    QVERIFY(rig.manager.isRegistered());
    const auto pressWith = [&](const QList<unsigned> &held, bool down) {
        if (down) {
            for (const unsigned key : held)
                inject.key(key, true);
        }
        if (press.keysym)
            inject.key(inject.keycode(press.keysym), down);
        else
            inject.button(press.button, down);
        if (!down) {
            for (const unsigned key : held)
                inject.key(key, false);
        }
    };

    if (!otherModifiers.isEmpty()) {
        pressWith(otherModifiers, true);
        pressWith(otherModifiers, false);
    }
    const double before = Clock::system().monotonicSeconds();
    pressWith(modifiers, true);
    // This thread turns no event loop meanwhile, as one held still. The watching thread reads the
    // events in order: once the trigger is reported, so would the press before it have been.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const auto count = [&] {
        std::lock_guard guard(reports.lock);
        return reports.presses.size();
    };
    while (count() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double after = Clock::system().monotonicSeconds();
    pressWith(modifiers, false);
    const double released = Clock::system().monotonicSeconds();
    QVERIFY(reports.releasedSince(after - 0.005));
    std::lock_guard guard(reports.lock);
    QCOMPARE(reports.presses.size(), 1);
    QCOMPARE(reports.releases.size(), 1);
    QVERIFY(reports.offTheMainThread);
    // The X server's time, in whole milliseconds of a clock that may be a little coarser.
    QVERIFY2(reports.presses.first() >= before - 0.005 && reports.presses.first() <= after,
        qPrintable(u"%1 for a press between %2 and %3"_qs.arg(reports.presses.first()).arg(before).arg(after)));
    QVERIFY2(reports.releases.first() >= after - 0.005 && reports.releases.first() <= released,
        qPrintable(u"%1 for a release between %2 and %3"_qs.arg(reports.releases.first()).arg(after).arg(released)));
}

void TestHotkeyManagerDesktop::letGoAndPressedAgainAtOnceIsOneHold_data()
{
    QTest::addColumn<KeyCombo>("trigger");
    // The X key codes held around the trigger's own key or button.
    QTest::addColumn<QList<unsigned>>("modifiers");
    QTest::addColumn<Press>("press");
    // From the trigger's release to its press again, by the X server's clock: at once (in the same
    // batch of requests, as a paste sends them), within the 30 ms a bouncing key takes, or after a
    // pause a hand makes.
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("oneHold");
    const QList<unsigned> controlShift { kLeftControlKeycode, kLeftShiftKeycode };
    QTest::newRow("right Alt, again at once") << kRightAlt << QList<unsigned> {} << Press { XK_Alt_R, 0 } << 0 << true;
    QTest::newRow("right Alt, again 20 ms later")
        << kRightAlt << QList<unsigned> {} << Press { XK_Alt_R, 0 } << 20 << true;
    QTest::newRow("right Alt, again 40 ms later")
        << kRightAlt << QList<unsigned> {} << Press { XK_Alt_R, 0 } << 40 << false;
    QTest::newRow("right Alt, again 150 ms later")
        << kRightAlt << QList<unsigned> {} << Press { XK_Alt_R, 0 } << 150 << false;
    QTest::newRow("Ctrl+Shift+K, K again at once") << kCtrlShiftK << controlShift << Press { XK_k, 0 } << 0 << true;
    QTest::newRow("Ctrl+Shift+K, K again 150 ms later")
        << kCtrlShiftK << controlShift << Press { XK_k, 0 } << 150 << false;
    QTest::newRow("middle button, again at once") << kMiddle << QList<unsigned> {} << Press { 0, 2 } << 0 << true;
    QTest::newRow("middle button, again 150 ms later")
        << kMiddle << QList<unsigned> {} << Press { 0, 2 } << 150 << false;
}

// A trigger let go and pressed again at once is one hold (a paste made while it is held does so):
// the thread that watches the keys reports neither that release nor that press. A longer pause is
// a release and a new press, both reported with their times.
void TestHotkeyManagerDesktop::letGoAndPressedAgainAtOnceIsOneHold()
{
    QFETCH(KeyCombo, trigger);
    QFETCH(QList<unsigned>, modifiers);
    QFETCH(Press, press);
    QFETCH(int, gapMs);
    QFETCH(bool, oneHold);
    Injector inject;
    ProbeWindow probe;
    Rig rig(trigger);
    EarlyReports reports(rig.manager);
    rig.manager.registerShortcuts();
    QVERIFY(rig.manager.isRegistered());
    const unsigned keycode = press.keysym ? inject.keycode(press.keysym) : 0;
    for (const unsigned key : modifiers)
        inject.key(key, true);
    const double before = Clock::system().monotonicSeconds();
    if (keycode)
        inject.key(keycode, true);
    else
        inject.button(press.button, true);

    const double beforeGap = Clock::system().monotonicSeconds();
    inject.letGoAndPressAgain(keycode, press.button, gapMs);
    const double afterGap = Clock::system().monotonicSeconds();
    if (keycode)
        inject.key(keycode, false);
    else
        inject.button(press.button, false);
    for (const unsigned key : modifiers)
        inject.key(key, false);
    QVERIFY(reports.releasedSince(afterGap - 0.005));

    std::lock_guard guard(reports.lock);
    QCOMPARE(reports.presses.size(), oneHold ? 1 : 2);
    QCOMPARE(reports.releases.size(), oneHold ? 1 : 2);
    QVERIFY(reports.presses.first() >= before - 0.005);
    if (!oneHold) {
        // Each at its own time: the X server holds the press back at least that long, by its clock
        // in whole milliseconds, and has made it by the time it answers.
        const double releasedAt = reports.releases.first();
        const double pressedAgainAt = reports.presses.last();
        QVERIFY2(releasedAt >= beforeGap - 0.005 && pressedAgainAt - releasedAt >= gapMs / 1000.0 - 0.002
                && pressedAgainAt <= afterGap,
            qPrintable(u"released at %1, pressed again at %2, between %3 and %4"_qs.arg(releasedAt, 0, 'f', 4)
                           .arg(pressedAgainAt, 0, 'f', 4)
                           .arg(beforeGap, 0, 'f', 4)
                           .arg(afterGap, 0, 'f', 4)));
    }
}

void TestHotkeyManagerDesktop::pressAndReleaseReadLateKeepTheirOwnTimes_data()
{
    QTest::addColumn<KeyCombo>("trigger");
    // The X key codes held around the trigger's own key or button.
    QTest::addColumn<QList<unsigned>>("modifiers");
    QTest::addColumn<Press>("press");
    QTest::newRow("right Alt") << kRightAlt << QList<unsigned> {} << Press { XK_Alt_R, 0 };
    QTest::newRow("Ctrl+Shift+K") << kCtrlShiftK << QList<unsigned> { kLeftControlKeycode, kLeftShiftKeycode }
                                  << Press { XK_k, 0 };
    QTest::newRow("middle button") << kMiddle << QList<unsigned> {} << Press { 0, 2 };
}

// The trigger pressed and let go while the main thread turns no event loop, as one held still: once
// it runs, the owner is given the press's and the release's own times, the X server's stamps put on
// this process's clock, not the times they were read.
void TestHotkeyManagerDesktop::pressAndReleaseReadLateKeepTheirOwnTimes()
{
    QFETCH(KeyCombo, trigger);
    QFETCH(QList<unsigned>, modifiers);
    QFETCH(Press, press);
    // Far longer than any event's way here: the time the thread is held is the behaviour.
    constexpr int heldStillMs = 1500;
    Injector inject;
    X11GlobalInput input(Clock::system());
    HotkeyManager manager(trigger, std::nullopt, input, SleepMonitor::system(), Clock::system());
    std::optional<double> pressedAt;
    std::optional<double> releasedAt;
    manager.onStartDictation = [&](const HotkeyManager::Press &start) {
        pressedAt = start.pressedAt;
        return true;
    };
    manager.onStopDictation = [&](double time) { releasedAt = time; };
    manager.registerShortcuts();
    QVERIFY(manager.isRegistered());
    const auto now = [] { return Clock::system().monotonicSeconds(); };
    const auto send = [&](bool down) {
        if (press.keysym)
            inject.key(inject.keycode(press.keysym), down);
        else
            inject.button(press.button, down);
    };

    for (const unsigned key : modifiers)
        inject.key(key, true);
    const double beforePress = now();
    send(true);
    const double afterPress = now();
    QTest::qSleep(heldStillMs);
    const double beforeRelease = now();
    send(false);
    const double afterRelease = now();
    for (const unsigned key : modifiers)
        inject.key(key, false);
    QTest::qSleep(heldStillMs);
    QTRY_VERIFY(releasedAt.has_value());
    QVERIFY(pressedAt.has_value());
    // The X server's time, in whole milliseconds of a clock that may be a little coarser.
    QVERIFY2(*pressedAt >= beforePress - 0.005 && *pressedAt <= afterPress,
        qPrintable(u"%1 for a press between %2 and %3"_qs.arg(*pressedAt).arg(beforePress).arg(afterPress)));
    QVERIFY2(*releasedAt >= beforeRelease - 0.005 && *releasedAt <= afterRelease,
        qPrintable(u"%1 for a release between %2 and %3"_qs.arg(*releasedAt).arg(beforeRelease).arg(afterRelease)));
}

namespace {
// How a trigger held down comes to be grabbed or watched.
enum class Registration {
    registered, // it is registered
    recorded, // a shortcut recorder ends its suspension of the grabs
    woken, // pressed while registered, then the computer wakes and it is registered again
    retried, // the registration failed, and its retry 2 s later succeeds
};
} // namespace

Q_DECLARE_METATYPE(Registration)

void TestHotkeyManagerDesktop::triggerHeldAcrossItsRegistrationIsNoPress_data()
{
    QTest::addColumn<KeyCombo>("trigger");
    QTest::addColumn<bool>("handsFree");
    QTest::addColumn<Registration>("registration");
    // The X key codes held with the trigger's own key or button, in the order they go down.
    QTest::addColumn<QList<unsigned>>("modifiers");
    QTest::addColumn<Press>("press");

    const QList<unsigned> controlShift { kLeftControlKeycode, kLeftShiftKeycode };
    const Press k { XK_k, 0 };
    QTest::newRow("Ctrl+Shift+K, registered") << kCtrlShiftK << false << Registration::registered << controlShift << k;
    QTest::newRow("Ctrl+Shift+K hands-free, registered")
        << kCtrlShiftK << true << Registration::registered << controlShift << k;
    QTest::newRow("Ctrl+Shift+K, as the recorder gives the grab back")
        << kCtrlShiftK << false << Registration::recorded << controlShift << k;
    QTest::newRow("Ctrl+Shift+K hands-free, registered again on waking")
        << kCtrlShiftK << true << Registration::woken << controlShift << k;
    QTest::newRow("Ctrl+Shift+K, registered by the retry after a failure")
        << kCtrlShiftK << false << Registration::retried << controlShift << k;
    QTest::newRow("F5, registered") << KeyCombo { 96, 0 } << false << Registration::registered << QList<unsigned> {}
                                    << Press { XK_F5, 0 };
    QTest::newRow("right Alt, registered")
        << kRightAlt << false << Registration::registered << QList<unsigned> {} << Press { XK_Alt_R, 0 };
    QTest::newRow("right Alt hands-free, as the recorder gives the grabs back")
        << kRightAlt << true << Registration::recorded << QList<unsigned> {} << Press { XK_Alt_R, 0 };
    QTest::newRow("left Ctrl + left Alt, registered")
        << KeyCombo { KeyCombo::modifierSetKeyCode, 0x1 | 0x20 } << false << Registration::registered
        << QList<unsigned> { kLeftControlKeycode } << Press { XK_Alt_L, 0 };
    QTest::newRow("middle button, registered")
        << kMiddle << false << Registration::registered << QList<unsigned> {} << Press { 0, 2 };
    QTest::newRow("middle button, registered by the retry after a failure")
        << kMiddle << false << Registration::retried << QList<unsigned> {} << Press { 0, 2 };
    QTest::newRow("middle button hands-free, registered again on waking")
        << kMiddle << true << Registration::woken << QList<unsigned> {} << Press { 0, 2 };
}

// A trigger already held as its grab or watch begins (the shortcut registered at launch, recorded,
// registered again on waking or by the retry after a failure) is no press, however long it is held
// and the X server repeats its key: it starts nothing, and the microphone is not opened for it. The
// next press does both.
void TestHotkeyManagerDesktop::triggerHeldAcrossItsRegistrationIsNoPress()
{
    using namespace std::chrono_literals;
    QFETCH(KeyCombo, trigger);
    QFETCH(bool, handsFree);
    QFETCH(Registration, registration);
    QFETCH(QList<unsigned>, modifiers);
    QFETCH(Press, press);
    Injector inject;
    // The pointer on a window of its own: a middle click on the desktop opens the window manager's menu.
    ProbeWindow probe;
    Rig rig(trigger);
    QStringList &calls = rig.recorder.calls;
    std::mutex lock;
    QList<double> reported;
    rig.manager.setEarlyPressHandler([&](double pressedAt) {
        std::lock_guard guard(lock);
        reported.append(pressedAt);
    });
    if (handsFree)
        rig.manager.setInteractionMode(HotkeyManager::InteractionMode::handsFree);
    const unsigned keycode = press.keysym ? inject.keycode(press.keysym) : 0;
    const auto hold = [&] {
        for (const unsigned key : modifiers)
            inject.key(key, true);
        if (keycode)
            inject.key(keycode, true);
        else
            inject.button(press.button, true);
    };
    const auto letGoOfModifiers = [&] {
        for (auto key = modifiers.crbegin(); key != modifiers.crend(); ++key)
            inject.key(*key, false);
    };

    const auto reportedCount = [&] {
        std::lock_guard guard(lock);
        return reported.size();
    };

    // A press while registered, which the wake finds held, is one.
    QStringList expected;
    std::optional<HotkeyManager::RecordingSuspension> suspension;
    if (registration == Registration::retried)
        static_cast<ClockedInput &>(*rig.input).refusals = 1;
    if (registration != Registration::registered)
        rig.manager.registerShortcuts();
    if (registration == Registration::recorded)
        suspension.emplace(HotkeyManager::suspendForRecording());
    hold();
    switch (registration) {
    case Registration::registered:
        rig.manager.registerShortcuts();
        break;
    case Registration::retried:
        QVERIFY(!rig.manager.isRegistered());
        rig.clock.advance(2s);
        break;
    case Registration::recorded:
        suspension.reset();
        break;
    case Registration::woken:
        expected << u"start"_qs;
        QTRY_COMPARE(calls, expected);
        QTRY_COMPARE(reportedCount(), 1);
        Q_EMIT rig.sleep.didWake();
        // The dictation that press started ends as the shortcuts are registered again.
        expected << u"stop"_qs;
        break;
    }
    QVERIFY(rig.manager.isRegistered());
    inject.releaseAfterRepeats(keycode, press.button);
    letGoOfModifiers();
    // A round trip on the input's own connection reads every event the X server made before it;
    // then they are handled, and what the manager asked of the owner is done.
    rig.input->isPhysicallyDown(trigger);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(calls, expected);

    // The watching thread reads the events of the held trigger before those of the next press.
    rig.clock.advance(1s);
    const double beforePress = Clock::system().monotonicSeconds();
    hold();
    expected << u"start"_qs;
    QTRY_COMPARE(calls, expected);
    rig.clock.advance(1s);
    if (keycode)
        inject.key(keycode, false);
    else
        inject.button(press.button, false);
    letGoOfModifiers();
    QVERIFY(rig.released());
    if (!handsFree)
        expected << u"stop"_qs;
    QCOMPARE(calls, expected);
    QTRY_VERIFY(reportedCount() >= expected.count(u"start"_qs));
    std::lock_guard guard(lock);
    QCOMPARE(reported.size(), expected.count(u"start"_qs));
    QVERIFY2(reported.last() >= beforePress - 0.005,
        qPrintable(u"%1 reported for a press at %2"_qs.arg(reported.last()).arg(beforePress)));
}

void TestHotkeyManagerDesktop::missedReleaseIsMadeUp()
{
    using namespace std::chrono_literals;
    Injector inject;
    Rig rig(kRightAlt, std::nullopt, true);
    QStringList &calls = rig.recorder.calls;
    LogCapture log(Logger::hotkeys().categoryName());
    rig.manager.registerShortcuts();

    inject.key(kRightAltKeycode, true);
    QTRY_COMPARE(calls, QStringList { u"start"_qs });
    rig.clock.advance(1000ms);
    QCOMPARE(calls, QStringList { u"start"_qs }); // still held: the watchdog sees the key down
    inject.key(kRightAltKeycode, false); // this release is lost
    // The watchdog reads the key up a few times in a row.
    rig.clock.advance(500ms);
    QCOMPARE(calls, (QStringList { u"start"_qs, u"stop"_qs }));
    QCOMPARE(log.count(missed(u"Right Alt"_qs)), 1);
}

void TestHotkeyManagerDesktop::shortcutHeldByAnotherClient()
{
    using namespace std::chrono_literals;
    Injector other;
    const Window root = DefaultRootWindow(other.display);
    const unsigned k = other.keycode(XK_k);
    XGrabKey(other.display, int(k), ControlMask | ShiftMask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(other.display, False);

    LogCapture log(Logger::hotkeys().categoryName());
    Rig rig(kCtrlShiftK);
    int registered = 0;
    rig.manager.onRegistered = [&registered] { ++registered; };
    rig.manager.registerShortcuts();
    QVERIFY(!rig.manager.isRegistered());
    QCOMPARE(rig.manager.registrationError(), std::optional(HotkeyError::shortcutInUse));
    const QStringList once { LogCapture::line(QtCriticalMsg, HotkeyManager::inUseLog, u": Ctrl+Shift+K") };
    QCOMPARE(log.lines(), once);
    // Not retried every 2 s.
    rig.clock.advance(2500ms);
    QCOMPARE(log.lines(), once);
    QCOMPARE(registered, 0);

    // Once the other client lets go, it registers.
    XUngrabKey(other.display, int(k), ControlMask | ShiftMask, root);
    XSync(other.display, False);
    rig.manager.registerShortcuts();
    QVERIFY(rig.manager.isRegistered());
    QTRY_COMPARE(registered, 1);
}

void TestHotkeyManagerDesktop::reregistersAfterWake()
{
    LogindSleepMonitor sleep(QDBusConnection::sessionBus());
    X11GlobalInput input(Clock::system());
    HotkeyManager manager(kRightAlt, std::nullopt, input, sleep, Clock::system());
    int registered = 0;
    manager.onRegistered = [&registered] { ++registered; };
    manager.registerShortcuts();
    QTRY_COMPARE(registered, 1);

    // Stand in for logind on the session bus and announce a wake.
    QDBusConnection logind = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-logind"_qs);
    QVERIFY(logind.registerService(u"org.freedesktop.login1"_qs));
    LogCapture log(Logger::hotkeys().categoryName());
    auto signal = QDBusMessage::createSignal(
        u"/org/freedesktop/login1"_qs, u"org.freedesktop.login1.Manager"_qs, u"PrepareForSleep"_qs);
    signal << false;
    QVERIFY(logind.send(signal));
    QTRY_COMPARE(registered, 2);
    QCOMPARE(log.lines(),
        (QStringList { LogCapture::line(QtInfoMsg, HotkeyManager::unregisteredLog),
            LogCapture::line(QtInfoMsg, HotkeyManager::registeredLog, u": Right Alt") }));
    QVERIFY(manager.isRegistered());
    logind.unregisterService(u"org.freedesktop.login1"_qs);
    QDBusConnection::disconnectFromBus(u"fake-logind"_qs);
}

QTEST_GUILESS_MAIN(TestHotkeyManagerDesktop)
#include "tst_HotkeyManager_desktop.moc"
