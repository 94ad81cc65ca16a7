#include "Core/Hotkeys/HotkeyManager.h"
#include "Foundation/Clock.h"
#include "Platform/LogindSleepMonitor.h"
#include "Platform/X11GlobalInput.h"
#include "support/LogCapture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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
    unsigned keycode(KeySym sym) { return XKeysymToKeycode(display, sym); }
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

// Real X11 input whose right Alt releases can be lost on the way, as a dropped event would be.
class LossyInput final : public GlobalInputSource
{
public:
    LossyInput()
    {
        connect(&real, &GlobalInputSource::hotKeyPressed, this, &GlobalInputSource::hotKeyPressed);
        connect(&real, &GlobalInputSource::hotKeyReleased, this, &GlobalInputSource::hotKeyReleased);
        connect(&real, &GlobalInputSource::inputEvent, this, [this](const GlobalInputEvent &event) {
            const bool rightAltUp
                = event.type == GlobalInputEvent::flagsChanged && event.keyCode == 61 && !(event.flags & 0x40);
            if (!(dropReleases && rightAltUp))
                Q_EMIT inputEvent(event);
        });
    }
    bool open() override { return real.open(); }
    GrabStatus grabHotKey(const KeyCombo &combo) override { return real.grabHotKey(combo); }
    GrabStatus watchTrigger(const KeyCombo &combo) override { return real.watchTrigger(combo); }
    void releaseAll() override { real.releaseAll(); }
    void setGrabsSuspended(bool suspended) override { real.setGrabsSuspended(suspended); }
    bool isPhysicallyDown(const KeyCombo &combo) override { return real.isPhysicallyDown(combo); }

    X11GlobalInput real { Clock::system() };
    bool dropReleases = true;
};

struct Recorder
{
    QStringList calls;
    void attach(HotkeyManager &manager)
    {
        manager.onStartDictation = [this] {
            calls << u"start"_qs;
            return true;
        };
        manager.onStopDictation = [this] { calls << u"stop"_qs; };
        manager.onCancelDictation = [this] { calls << u"cancel"_qs; };
    }
};

} // namespace

class TestHotkeyManagerDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rightAlt();
    void keyCombo();
    void mouseButtonIsTakenFromTheWindow();
    void missedReleaseIsMadeUp();
    void shortcutHeldByAnotherClient();
    void reregistersAfterWake();
};

const QString kMissed = u"error: Trigger release was missed; recovering (%1)"_qs;

void TestHotkeyManagerDesktop::rightAlt()
{
    LogCapture log("com.tavro.app.Hotkeys");
    Injector inject;
    HotkeyManager manager(kRightAlt);
    Recorder recorder;
    recorder.attach(manager);
    manager.registerShortcuts();
    QVERIFY(manager.isRegistered());

    // Held 1 s: start, then stop.
    inject.key(kRightAltKeycode, true);
    QTRY_COMPARE(recorder.calls, QStringList { u"start"_qs });
    QTest::qWait(1000);
    inject.key(kRightAltKeycode, false);
    QTRY_COMPARE(recorder.calls, (QStringList { u"start"_qs, u"stop"_qs }));

    // Held 0.2 s: discarded.
    recorder.calls.clear();
    QTest::qWait(300);
    inject.key(kRightAltKeycode, true);
    QTest::qWait(200);
    inject.key(kRightAltKeycode, false);
    QTRY_COMPARE(recorder.calls, (QStringList { u"start"_qs, u"cancel"_qs }));

    // A double tap locks; the next press stops.
    recorder.calls.clear();
    QTest::qWait(700);
    inject.key(kRightAltKeycode, true);
    QTest::qWait(100);
    inject.key(kRightAltKeycode, false);
    QTest::qWait(100);
    inject.key(kRightAltKeycode, true);
    QTRY_COMPARE(recorder.calls, (QStringList { u"start"_qs, u"cancel"_qs, u"start"_qs }));
    QVERIFY(manager.isLocked());
    inject.key(kRightAltKeycode, false);
    QTest::qWait(500);
    QCOMPARE(recorder.calls.size(), 3);
    inject.key(kRightAltKeycode, true);
    QTRY_COMPARE(recorder.calls.size(), 4);
    QCOMPARE(recorder.calls.last(), u"stop"_qs);
    inject.key(kRightAltKeycode, false);

    // A key typed during a hold cancels it once; the release then does nothing.
    recorder.calls.clear();
    QTest::qWait(600);
    inject.key(kRightAltKeycode, true);
    QTest::qWait(500);
    const unsigned a = inject.keycode(XK_a);
    inject.key(a, true);
    inject.key(a, false);
    inject.key(a, true);
    inject.key(a, false);
    QTRY_COMPARE(recorder.calls, (QStringList { u"start"_qs, u"cancel"_qs }));
    inject.key(kRightAltKeycode, false);
    QTest::qWait(200);
    QCOMPARE(recorder.calls.size(), 2);

    // Hands-free: each press starts or stops.
    recorder.calls.clear();
    manager.setInteractionMode(HotkeyManager::InteractionMode::handsFree);
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(600);
        inject.key(kRightAltKeycode, true);
        QTest::qWait(100);
        inject.key(kRightAltKeycode, false);
        QTRY_COMPARE(recorder.calls.size(), i + 1);
    }
    QCOMPARE(recorder.calls, (QStringList { u"start"_qs, u"stop"_qs, u"start"_qs }));
    // Every release above was seen as it happened, none made up.
    QCOMPARE(log.count(kMissed.arg(u"Right Alt"_qs)), 0);
}

void TestHotkeyManagerDesktop::keyCombo()
{
    LogCapture log("com.tavro.app.Hotkeys");
    Injector inject;
    // Right Alt alone as the second shortcut: watched at the same time, it must not be fooled
    // by the modifier keys of the combo.
    HotkeyManager manager(kCtrlShiftK, kRightAlt);
    Recorder recorder;
    recorder.attach(manager);
    manager.registerShortcuts();
    QVERIFY(manager.isRegistered());
    const unsigned k = inject.keycode(XK_k);

    // K without Shift is not the shortcut.
    inject.key(kLeftControlKeycode, true);
    inject.key(k, true);
    inject.key(k, false);
    QTest::qWait(200);
    QVERIFY(recorder.calls.isEmpty());

    inject.key(kLeftShiftKeycode, true);
    inject.key(k, true);
    QTRY_COMPARE(recorder.calls, QStringList { u"start"_qs });
    // Held past the auto-repeat delay: still one press.
    QTest::qWait(800);
    inject.key(kLeftShiftKeycode, false);
    inject.key(kLeftControlKeycode, false);
    QTest::qWait(100);
    QCOMPARE(recorder.calls, QStringList { u"start"_qs });
    inject.key(k, false);
    QTRY_COMPARE(recorder.calls, (QStringList { u"start"_qs, u"stop"_qs }));
    QCOMPARE(log.count(kMissed.arg(u"Ctrl+Shift+K"_qs)), 0);

    // The modifiers let go during the combo's grab are known to be up: right Alt is alone.
    QTest::qWait(600);
    inject.key(kRightAltKeycode, true);
    QTest::qWait(500);
    inject.key(kRightAltKeycode, false);
    QTRY_COMPARE(recorder.calls, (QStringList { u"start"_qs, u"stop"_qs, u"start"_qs, u"stop"_qs }));
}

void TestHotkeyManagerDesktop::mouseButtonIsTakenFromTheWindow()
{
    LogCapture log("com.tavro.app.Hotkeys");
    Injector inject;
    ProbeWindow probe;
    QCOMPARE(probe.presses(), QList<unsigned>());
    // Without a trigger, the probe gets the middle click.
    inject.button(2, true);
    inject.button(2, false);
    QCOMPARE(probe.presses(), QList<unsigned> { 2 });

    HotkeyManager manager(kMiddle);
    Recorder recorder;
    recorder.attach(manager);
    manager.registerShortcuts();
    QVERIFY(manager.isRegistered());

    inject.button(2, true);
    QTRY_COMPARE(recorder.calls, QStringList { u"start"_qs });
    QTest::qWait(500);
    inject.button(2, false);
    QTRY_COMPARE(recorder.calls, (QStringList { u"start"_qs, u"stop"_qs }));
    QCOMPARE(log.count(kMissed.arg(u"Middle Click"_qs)), 0);
    QCOMPARE(probe.presses(), QList<unsigned>());

    // With Alt held the same button is an ordinary click: it reaches the window and is no trigger.
    QTest::qWait(600);
    inject.key(kLeftAltKeycode, true);
    inject.button(2, true);
    inject.button(2, false);
    inject.key(kLeftAltKeycode, false);
    QCOMPARE(probe.presses(), QList<unsigned> { 2 });
    // Another extra button reaches the window too.
    inject.button(8, true);
    inject.button(8, false);
    QCOMPARE(probe.presses(), QList<unsigned> { 8 });
    QTest::qWait(200);
    QCOMPARE(recorder.calls.size(), 2);

    // Once unregistered, the window gets the click again.
    manager.unregister();
    inject.button(2, true);
    inject.button(2, false);
    QCOMPARE(probe.presses(), QList<unsigned> { 2 });
}

void TestHotkeyManagerDesktop::missedReleaseIsMadeUp()
{
    Injector inject;
    LossyInput input;
    HotkeyManager manager(kRightAlt, std::nullopt, input, SleepMonitor::system(), Clock::system());
    Recorder recorder;
    recorder.attach(manager);
    LogCapture log("com.tavro.app.Hotkeys");
    manager.registerShortcuts();

    inject.key(kRightAltKeycode, true);
    QTRY_COMPARE(recorder.calls, QStringList { u"start"_qs });
    QTest::qWait(1000);
    QCOMPARE(recorder.calls, QStringList { u"start"_qs }); // still held: the watchdog sees the key down
    inject.key(kRightAltKeycode, false); // this release is lost
    QTRY_COMPARE(recorder.calls, (QStringList { u"start"_qs, u"stop"_qs }));
    QCOMPARE(log.count(u"error: Trigger release was missed; recovering (Right Alt)"_qs), 1);
}

void TestHotkeyManagerDesktop::shortcutHeldByAnotherClient()
{
    Injector other;
    const Window root = DefaultRootWindow(other.display);
    const unsigned k = other.keycode(XK_k);
    XGrabKey(other.display, int(k), ControlMask | ShiftMask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(other.display, False);

    LogCapture log("com.tavro.app.Hotkeys");
    HotkeyManager manager(kCtrlShiftK);
    int registered = 0;
    manager.onRegistered = [&registered] { ++registered; };
    manager.registerShortcuts();
    QVERIFY(!manager.isRegistered());
    QCOMPARE(manager.registrationError(), std::optional(HotkeyError::shortcutInUse));
    const QStringList once {
        u"error: Shortcut is already used by another application, not registered: Ctrl+Shift+K"_qs
    };
    QCOMPARE(log.lines(), once);
    // Not retried every 2 s.
    QTest::qWait(2500);
    QCOMPARE(log.lines(), once);
    QCOMPARE(registered, 0);

    // Once the other client lets go, it registers.
    XUngrabKey(other.display, int(k), ControlMask | ShiftMask, root);
    XSync(other.display, False);
    manager.registerShortcuts();
    QVERIFY(manager.isRegistered());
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
    LogCapture log("com.tavro.app.Hotkeys");
    auto signal = QDBusMessage::createSignal(
        u"/org/freedesktop/login1"_qs, u"org.freedesktop.login1.Manager"_qs, u"PrepareForSleep"_qs);
    signal << false;
    QVERIFY(logind.send(signal));
    QTRY_COMPARE(registered, 2);
    QCOMPARE(log.lines(), (QStringList { u"info: Hotkey unregistered"_qs, u"info: Hotkey registered: Right Alt"_qs }));
    QVERIFY(manager.isRegistered());
    logind.unregisterService(u"org.freedesktop.login1"_qs);
    QDBusConnection::disconnectFromBus(u"fake-logind"_qs);
}

QTEST_GUILESS_MAIN(TestHotkeyManagerDesktop)
#include "tst_HotkeyManager_desktop.moc"
