#include "Core/Hotkeys/HotkeyManager.h"
#include "Platform/SleepMonitor.h"
#include "support/FakeClock.h"
#include "support/FakeGlobalInput.h"
#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace std::chrono_literals;

namespace {

const KeyCombo kRightAlt { 61, 0 };
const KeyCombo kCtrlShiftK { 40, KeyCombo::controlFlag | KeyCombo::shiftFlag };
const KeyCombo kF5 { 96, 0 };
const KeyCombo kMiddle { 1002, 0 };
const KeyCombo kSuperSpace { 49, KeyCombo::commandFlag };
const KeyCombo kRightAltRightSuper { 2000, 0x50 };
const KeyCombo kNone { 0xFFFF, 0xFFFFFFFF }; // no second shortcut, in data tables

using Action = TriggerStateMachine::Action;

// The line the trigger logs for `action`.
QString trigger(Action action)
{
    return LogCapture::line(QtInfoMsg, HotkeyManager::triggerLog, u" "_qs + TriggerStateMachine::label(action));
}
// The line of shortcuts registered, named as the user reads them.
QString registered(QStringView names)
{
    return LogCapture::line(QtInfoMsg, HotkeyManager::registeredLog, u": "_qs + names.toString());
}

// A manager on fake input and a fake clock, with closures that write down what they were asked.
struct Rig
{
    FakeClock clock;
    FakeGlobalInput input;
    SleepMonitor sleep;
    LogCapture log { "com.tavro.app.Hotkeys" };
    std::unique_ptr<HotkeyManager> manager;
    QStringList calls;
    // The times the owner was given with the latest start and stop.
    std::optional<double> pressedAt;
    std::optional<double> releasedAt;
    // The time the owner was given with the latest cancel.
    std::optional<double> cancelledAt;
    bool accept = true;
    int registeredCalls = 0;

    explicit Rig(KeyCombo combo, std::optional<KeyCombo> secondary = std::nullopt)
    {
        manager = std::make_unique<HotkeyManager>(combo, secondary, input, sleep, clock);
        manager->onStartDictation = [this](const HotkeyManager::Press &press) {
            calls << u"start"_qs;
            pressedAt = press.pressedAt;
            return accept;
        };
        manager->onStopDictation = [this](double time) {
            calls << u"stop"_qs;
            releasedAt = time;
        };
        manager->onCancelDictation = [this](double time) {
            calls << u"cancel"_qs;
            cancelledAt = time;
        };
        manager->onRegistered = [this] { ++registeredCalls; };
        manager->onHeldAtFirstRegistration = [this] { calls << u"held"_qs; };
    }

    void registerNow()
    {
        manager->registerShortcuts();
        QCoreApplication::sendPostedEvents();
    }
    void wait(double seconds)
    {
        clock.advance(std::chrono::milliseconds(qRound64(seconds * 1000)));
        QCoreApplication::sendPostedEvents();
    }
    QStringList takeCalls() { return std::exchange(calls, {}); }

    // Right Alt (or any right-side modifier key) going down and up, with other keys held.
    void press(const KeyCombo &key, quint64 otherHeld = 0)
    {
        const quint64 bit = KeyCombo::modifierKeys()[key.keyCode == 61 ? 4 : 8].bit;
        input.physicallyDown.insert(key);
        input.modifierKey(key.keyCode, otherHeld | bit);
    }
    void release(const KeyCombo &key, quint64 otherHeld = 0)
    {
        input.physicallyDown.remove(key);
        input.modifierKey(key.keyCode, otherHeld);
    }
    // A script of steps separated by spaces: "d" press, "u" release, "w0.2" wait 0.2 s,
    // "k" another key pressed (a chord).
    void play(const KeyCombo &key, const QString &script)
    {
        for (const QString &step : script.split(u' ', Qt::SkipEmptyParts)) {
            if (step == u"d"_qs)
                press(key);
            else if (step == u"u"_qs)
                release(key);
            else if (step == u"k"_qs)
                input.keyDown(0x40);
            else if (step.startsWith(u'w'))
                wait(step.mid(1).toDouble());
        }
    }
};

// What changes how the trigger works while a recording goes on.
enum class Change {
    mode, // the other interaction mode chosen
    sameMode, // the mode in use chosen again
    shortcut, // the main shortcut changed to the middle button (given back, then registered)
    secondary, // a second shortcut added
    wake, // registered again on waking from sleep
};

} // namespace

Q_DECLARE_METATYPE(Change)

class TestHotkeyManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void registration_data();
    void registration();
    void registerTwiceAndWake();
    void shortcutHeldOnTheDevice();
    void heldAtTheFirstRegistration_data();
    void heldAtTheFirstRegistration();
    void failedRegistrationIsRetried();
    void shortcutInUseIsReportedOnceAndNotRetried();
    void shortcutInUseNextToAWorkingOne();
    void rightAltScripts_data();
    void rightAltScripts();
    void soloModifierNeedsTheOthersUp();
    void modifierSet();
    void mouseButton();
    void hotKeys();
    void refusedStart();
    void watchdog();
    void eventTimes_data();
    void eventTimes();
    void cancelTimes_data();
    void cancelTimes();
    void earlyPressAndReleaseReachTheOwner();
    void eventsHandledThrough_data();
    void eventsHandledThrough();
    void interactionModeAndRecordingEnded();
    void aChangeDuringARecordingEndsIt_data();
    void aChangeDuringARecordingEndsIt();
    void suspendedForRecording();
    void registeredWhileSuspended();
};

void TestHotkeyManager::registration_data()
{
    QTest::addColumn<KeyCombo>("primary");
    QTest::addColumn<KeyCombo>("secondary");
    QTest::addColumn<QList<KeyCombo>>("hotKeys");
    QTest::addColumn<QList<KeyCombo>>("watched");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("right Alt alone is watched")
        << kRightAlt << kNone << QList<KeyCombo>() << QList<KeyCombo> { kRightAlt }
        << QStringList { registered(u"Right Alt") };
    QTest::newRow("two key combos are hot keys")
        << kCtrlShiftK << kF5 << QList<KeyCombo> { kCtrlShiftK, kF5 } << QList<KeyCombo>()
        << QStringList { registered(u"Ctrl+Shift+K and F5") };
    QTest::newRow("right Alt and a mouse button")
        << kRightAlt << kMiddle << QList<KeyCombo>() << QList<KeyCombo> { kRightAlt, kMiddle }
        << QStringList { registered(u"Right Alt and Middle Click") };
    QTest::newRow("a second shortcut equal to the first is dropped")
        << kF5 << kF5 << QList<KeyCombo> { kF5 } << QList<KeyCombo>() << QStringList { registered(u"F5") };
    QTest::newRow("reserved only") << kSuperSpace << kNone << QList<KeyCombo>() << QList<KeyCombo>()
                                   << QStringList { LogCapture::line(
                                          QtCriticalMsg, HotkeyManager::reservedLog, u": Super+Space") };
    QTest::newRow("reserved Ctrl+Super+Space next to right Alt")
        << KeyCombo { 49, KeyCombo::commandFlag | KeyCombo::controlFlag } << kRightAlt << QList<KeyCombo>()
        << QList<KeyCombo> { kRightAlt }
        << QStringList { LogCapture::line(QtCriticalMsg, HotkeyManager::reservedLog, u": Ctrl+Super+Space"),
               registered(u"Right Alt") };
    QTest::newRow("Alt+Space is not reserved")
        << KeyCombo { 49, KeyCombo::optionFlag } << kNone << QList<KeyCombo> { { 49, KeyCombo::optionFlag } }
        << QList<KeyCombo>() << QStringList { registered(u"Alt+Space") };
    QTest::newRow("fn is never registered")
        << KeyCombo { 63, 0 } << kNone << QList<KeyCombo>() << QList<KeyCombo>()
        << QStringList { LogCapture::line(QtCriticalMsg, HotkeyManager::needsFnLog, u": fn") };
}

void TestHotkeyManager::registration()
{
    QFETCH(KeyCombo, primary);
    QFETCH(KeyCombo, secondary);
    QFETCH(QList<KeyCombo>, hotKeys);
    QFETCH(QList<KeyCombo>, watched);
    QFETCH(QStringList, log);
    Rig rig(primary, secondary == kNone ? std::nullopt : std::optional(secondary));
    rig.registerNow();
    QCOMPARE(rig.input.hotKeys, hotKeys);
    QCOMPARE(rig.input.watched, watched);
    QCOMPARE(rig.log.lines(), log);
    const bool registered = !hotKeys.isEmpty() || !watched.isEmpty();
    QCOMPARE(rig.manager->isRegistered(), registered);
    QCOMPARE(rig.registeredCalls, registered ? 1 : 0);
    // Nothing is retried when nothing could be registered anyway.
    rig.wait(10);
    QCOMPARE(rig.log.lines(), log);
}

void TestHotkeyManager::registerTwiceAndWake()
{
    Rig rig(kRightAlt);
    rig.registerNow();
    rig.registerNow();
    QCOMPARE(rig.registeredCalls, 1);
    QCOMPARE(rig.log.lines().size(), 1);

    rig.log.clear();
    Q_EMIT rig.sleep.didWake();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(rig.log.lines(),
        (QStringList { LogCapture::line(QtInfoMsg, HotkeyManager::unregisteredLog), registered(u"Right Alt") }));
    QCOMPARE(rig.registeredCalls, 2);
    QVERIFY(rig.manager->isRegistered());

    // After unregistering, a wake changes nothing.
    rig.manager->unregister();
    rig.log.clear();
    Q_EMIT rig.sleep.didWake();
    QCoreApplication::sendPostedEvents();
    QVERIFY(rig.log.lines().isEmpty());
    QVERIFY(!rig.manager->isRegistered());
}

void TestHotkeyManager::failedRegistrationIsRetried()
{
    Rig rig(kCtrlShiftK, kRightAlt);
    rig.input.failing.insert(kRightAlt);
    rig.registerNow();
    QVERIFY(!rig.manager->isRegistered());
    QCOMPARE(rig.manager->registrationError(), std::optional(HotkeyError::registrationFailed));
    QCOMPARE(rig.log.lines(),
        QStringList { LogCapture::line(
            QtCriticalMsg, HotkeyManager::registrationFailedLog, u": Failed to register the global shortcut.") });
    // All or nothing: the hot key that did go through was given back.
    QVERIFY(rig.input.hotKeys.isEmpty());

    rig.wait(1.9);
    QCOMPARE(rig.input.openCalls, 1);
    rig.wait(0.1);
    QCOMPARE(rig.input.openCalls, 2);
    rig.wait(2);
    QCOMPARE(rig.input.openCalls, 3);

    rig.input.failing.clear();
    rig.wait(2);
    QVERIFY(rig.manager->isRegistered());
    QCOMPARE(rig.manager->registrationError(), std::nullopt);
    QCOMPARE(rig.registeredCalls, 1);
    rig.wait(10);
    QCOMPARE(rig.input.openCalls, 4);

    // No display at all: the same, until there is one.
    Rig headless(kRightAlt);
    headless.input.available = false;
    headless.registerNow();
    headless.wait(4);
    QCOMPARE(headless.input.openCalls, 3);
    headless.input.available = true;
    headless.wait(2);
    QVERIFY(headless.manager->isRegistered());
}

void TestHotkeyManager::shortcutInUseIsReportedOnceAndNotRetried()
{
    Rig rig(kCtrlShiftK);
    rig.input.inUse.insert(kCtrlShiftK);
    QSignalSpy errors(rig.manager.get(), &HotkeyManager::registrationErrorChanged);
    rig.registerNow();
    QVERIFY(!rig.manager->isRegistered());
    QCOMPARE(rig.manager->registrationError(), std::optional(HotkeyError::shortcutInUse));
    QCOMPARE(rig.manager->shortcutsInUse(), QList<KeyCombo> { kCtrlShiftK });
    QCOMPARE(rig.registeredCalls, 0);
    QCOMPARE(errors.size(), 1);
    const QStringList once { LogCapture::line(QtCriticalMsg, HotkeyManager::inUseLog, u": Ctrl+Shift+K") };
    QCOMPARE(rig.log.lines(), once);

    // No retry every 2 s, and asking again does not repeat the report.
    rig.wait(30);
    QCOMPARE(rig.input.openCalls, 1);
    rig.registerNow();
    QCOMPARE(rig.log.lines(), once);
    QCOMPARE(errors.size(), 1);

    // Once the other application lets go, registering works.
    rig.input.inUse.clear();
    rig.registerNow();
    QVERIFY(rig.manager->isRegistered());
    QCOMPARE(rig.manager->registrationError(), std::nullopt);
    QCOMPARE(rig.registeredCalls, 1);
}

void TestHotkeyManager::shortcutInUseNextToAWorkingOne()
{
    Rig rig(kRightAlt, kCtrlShiftK);
    rig.input.inUse.insert(kCtrlShiftK);
    rig.registerNow();
    QVERIFY(rig.manager->isRegistered());
    QCOMPARE(rig.manager->shortcutsInUse(), QList<KeyCombo> { kCtrlShiftK });
    QCOMPARE(rig.log.lines(),
        (QStringList {
            LogCapture::line(QtCriticalMsg, HotkeyManager::inUseLog, u": Ctrl+Shift+K"), registered(u"Right Alt") }));
    rig.play(kRightAlt, u"d w1 u"_qs);
    QCOMPARE(rig.takeCalls(), (QStringList { u"start"_qs, u"stop"_qs }));
}

void TestHotkeyManager::rightAltScripts_data()
{
    QTest::addColumn<bool>("handsFree");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("triggerLines");
    QTest::newRow("hold 1 s") << false << u"d w1 u"_qs << QStringList { u"start"_qs, u"stop"_qs }
                              << QStringList { trigger(Action::startHold), trigger(Action::stop) };
    QTest::newRow("hold 0.2 s") << false << u"d w0.2 u"_qs << QStringList { u"start"_qs, u"cancel"_qs }
                                << QStringList { trigger(Action::startHold), trigger(Action::discardTap) };
    QTest::newRow("double tap locks, the next press stops")
        << false << u"d w0.1 u w0.2 d w0.1 u w2 d w0.1 u"_qs
        << QStringList { u"start"_qs, u"cancel"_qs, u"start"_qs, u"stop"_qs }
        << QStringList { trigger(Action::startHold), trigger(Action::discardTap), trigger(Action::startLocked),
               trigger(Action::stop) };
    // A press again within 30 ms of a release is no new press, as on the thread that watches the
    // keys; 40 ms after a tap, it locks.
    QTest::newRow("a press 40 ms after a tap locks")
        << false << u"d w0.1 u w0.04 d w0.1 u w2 d w0.1 u"_qs
        << QStringList { u"start"_qs, u"cancel"_qs, u"start"_qs, u"stop"_qs }
        << QStringList { trigger(Action::startHold), trigger(Action::discardTap), trigger(Action::startLocked),
               trigger(Action::stop) };
    QTest::newRow("a press 20 ms after a tap is ignored with its release")
        << false << u"d w0.1 u w0.02 d w1 u"_qs << QStringList { u"start"_qs, u"cancel"_qs }
        << QStringList { trigger(Action::startHold), trigger(Action::discardTap) };
    QTest::newRow("hands-free toggles on each press")
        << true << u"d w0.1 u w1 d w0.1 u w1 d"_qs << QStringList { u"start"_qs, u"stop"_qs, u"start"_qs }
        << QStringList { trigger(Action::startLocked), trigger(Action::stop), trigger(Action::startLocked) };
    QTest::newRow("a chord during a hold discards once; the release does nothing")
        << false << u"d w0.5 k k u"_qs << QStringList { u"start"_qs, u"cancel"_qs }
        << QStringList { trigger(Action::startHold), trigger(Action::discardTap) };
    QTest::newRow("a chord leaves a lock alone")
        << false << u"d w0.1 u w0.1 d w0.1 u k w1 d u"_qs
        << QStringList { u"start"_qs, u"cancel"_qs, u"start"_qs, u"stop"_qs }
        << QStringList { trigger(Action::startHold), trigger(Action::discardTap), trigger(Action::startLocked),
               trigger(Action::stop) };
}

void TestHotkeyManager::rightAltScripts()
{
    QFETCH(bool, handsFree);
    QFETCH(QString, script);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, triggerLines);
    Rig rig(kRightAlt);
    rig.manager->setInteractionMode(
        handsFree ? HotkeyManager::InteractionMode::handsFree : HotkeyManager::InteractionMode::pushToTalk);
    rig.registerNow();
    rig.log.clear();
    rig.play(kRightAlt, script);
    QCOMPARE(rig.calls, calls);
    QCOMPARE(rig.log.lines(), triggerLines);
}

void TestHotkeyManager::soloModifierNeedsTheOthersUp()
{
    Rig rig(kRightAlt);
    rig.registerNow();
    const quint64 leftShift = 0x2, leftAlt = 0x20;
    // With left Shift down it is not a solo press, and its release changes nothing.
    rig.press(kRightAlt, leftShift);
    rig.wait(1);
    rig.release(kRightAlt, leftShift);
    QVERIFY(rig.takeCalls().isEmpty());
    // Left Alt down is no obstacle: it is the same modifier.
    rig.press(kRightAlt, leftAlt);
    rig.wait(1);
    rig.release(kRightAlt, leftAlt);
    QCOMPARE(rig.takeCalls(), (QStringList { u"start"_qs, u"stop"_qs }));
    // Another modifier key changing while right Alt is held is not its release.
    rig.wait(1);
    rig.press(kRightAlt);
    rig.input.modifierKey(56, 0x40 | leftShift);
    rig.input.modifierKey(56, 0x40);
    rig.wait(1);
    QCOMPARE(rig.takeCalls(), QStringList { u"start"_qs });
    rig.release(kRightAlt);
    QCOMPARE(rig.takeCalls(), QStringList { u"stop"_qs });
}

void TestHotkeyManager::shortcutHeldOnTheDevice()
{
    // A key combo shortcut down on the device takes the keys, before its press is handled; a
    // right-side modifier held alone takes none; nothing counts while none is registered.
    Rig rig(kRightAlt, kF5);
    rig.input.physicallyDown.insert(kF5);
    QVERIFY(!rig.manager->isKeyTakingShortcutDown());
    rig.registerNow();
    QVERIFY(rig.manager->isKeyTakingShortcutDown());
    rig.input.physicallyDown = { kRightAlt };
    QVERIFY(!rig.manager->isKeyTakingShortcutDown());
    rig.input.physicallyDown.clear();
    QVERIFY(!rig.manager->isKeyTakingShortcutDown());
    // Held as it was first registered: no press, only told as one made too early.
    QCOMPARE(rig.takeCalls(), QStringList { u"held"_qs });
}

void TestHotkeyManager::heldAtTheFirstRegistration_data()
{
    QTest::addColumn<KeyCombo>("held");
    // Whether it is held at the first registration, else only at one after a wake.
    QTest::addColumn<bool>("atFirst");
    QTest::addColumn<QStringList>("calls");
    const QStringList told { u"held"_qs };
    QTest::newRow("right Alt held at the first") << kRightAlt << true << told;
    QTest::newRow("the second shortcut's button held at the first") << kMiddle << true << told;
    QTest::newRow("another key held at the first") << kF5 << true << QStringList();
    QTest::newRow("right Alt held at a wake's") << kRightAlt << false << QStringList();
}

void TestHotkeyManager::heldAtTheFirstRegistration()
{
    // A trigger already down when the shortcuts are first taken was pressed too early: the owner is
    // told once, and the key held starts nothing. Held at a later registration, it is only no press.
    QFETCH(KeyCombo, held);
    QFETCH(bool, atFirst);
    QFETCH(QStringList, calls);
    Rig rig(kRightAlt, kMiddle);
    if (atFirst)
        rig.input.physicallyDown.insert(held);
    rig.registerNow();
    rig.input.physicallyDown.insert(held);
    Q_EMIT rig.sleep.didWake();
    QCoreApplication::sendPostedEvents();
    rig.wait(1);
    QCOMPARE(rig.takeCalls(), calls);
}

void TestHotkeyManager::modifierSet()
{
    Rig rig(kRightAltRightSuper);
    rig.registerNow();
    QCOMPARE(rig.input.watched, QList<KeyCombo> { kRightAltRightSuper });
    rig.input.physicallyDown.insert(kRightAltRightSuper);
    rig.input.modifierKey(61, 0x40);
    QVERIFY(rig.takeCalls().isEmpty());
    rig.input.modifierKey(54, 0x50);
    QCOMPARE(rig.takeCalls(), QStringList { u"start"_qs });
    rig.wait(1);
    // Adding left Shift is a release; taking it away again is a new press.
    rig.input.modifierKey(56, 0x52);
    QCOMPARE(rig.takeCalls(), QStringList { u"stop"_qs });
    rig.wait(1);
    rig.input.modifierKey(56, 0x50);
    QCOMPARE(rig.takeCalls(), QStringList { u"start"_qs });
    // A key typed during the hold is a chord.
    rig.input.keyDown(0x50);
    QCOMPARE(rig.takeCalls(), QStringList { u"cancel"_qs });
    rig.input.modifierKey(54, 0x40);
    QVERIFY(rig.takeCalls().isEmpty());
}

void TestHotkeyManager::mouseButton()
{
    Rig rig(kMiddle);
    rig.registerNow();
    rig.log.clear();
    rig.input.physicallyDown.insert(kMiddle);
    rig.input.mouse(2, true);
    rig.input.mouse(2, true); // a second press while held
    rig.wait(1);
    rig.input.mouse(2, false);
    QCOMPARE(rig.takeCalls(), (QStringList { u"start"_qs, u"stop"_qs }));
    rig.wait(1);
    // With a modifier held the click is not the trigger; nor is another button.
    rig.input.mouse(2, true, 0x8);
    rig.input.mouse(2, false, 0x8);
    rig.input.mouse(3, true);
    rig.input.mouse(3, false);
    QVERIFY(rig.takeCalls().isEmpty());
    QCOMPARE(
        rig.log.count(LogCapture::line(QtInfoMsg, HotkeyManager::mouseButtonLog, u" 3 pressed, trigger is button 2")),
        1);
    QCOMPARE(
        rig.log.count(LogCapture::line(QtInfoMsg, HotkeyManager::mouseButtonLog, u" 2 pressed, trigger is button 2")),
        3);

    // A mouse trigger with a modifier needs exactly that modifier.
    Rig withSuper(KeyCombo { 1003, KeyCombo::commandFlag });
    withSuper.registerNow();
    withSuper.input.mouse(3, true);
    QVERIFY(withSuper.takeCalls().isEmpty());
    withSuper.input.mouse(3, false);
    withSuper.input.mouse(3, true, 0x8);
    QCOMPARE(withSuper.takeCalls(), QStringList { u"start"_qs });
}

void TestHotkeyManager::hotKeys()
{
    Rig rig(kCtrlShiftK, kF5);
    rig.registerNow();
    rig.input.physicallyDown = { kCtrlShiftK, kF5 };
    rig.input.hotKey(kCtrlShiftK, true);
    QCOMPARE(rig.takeCalls(), QStringList { u"start"_qs });
    // While one shortcut is held, the other one's press and release are ignored.
    rig.input.hotKey(kF5, true);
    rig.input.hotKey(kF5, false);
    QVERIFY(rig.takeCalls().isEmpty());
    rig.wait(1);
    rig.input.hotKey(kCtrlShiftK, false);
    QCOMPARE(rig.takeCalls(), QStringList { u"stop"_qs });
    // A shortcut that is not registered does nothing.
    rig.wait(1);
    rig.input.hotKey(KeyCombo { 41, KeyCombo::controlFlag }, true);
    QVERIFY(rig.takeCalls().isEmpty());
}

void TestHotkeyManager::refusedStart()
{
    Rig rig(kRightAlt);
    rig.registerNow();
    rig.accept = false;
    rig.log.clear();
    rig.play(kRightAlt, u"d w1 u"_qs);
    QCOMPARE(rig.takeCalls(), QStringList { u"start"_qs });
    QCOMPARE(rig.log.lines(),
        (QStringList { trigger(Action::startHold), LogCapture::line(QtInfoMsg, HotkeyManager::notAcceptedLog) }));
    // No closure at all counts as a refusal too.
    rig.manager->onStartDictation = nullptr;
    rig.play(kRightAlt, u"w1 d w1 u"_qs);
    QCOMPARE(rig.log.count(LogCapture::line(QtInfoMsg, HotkeyManager::notAcceptedLog)), 2);
}

void TestHotkeyManager::watchdog()
{
    Rig rig(kRightAlt);
    rig.registerNow();
    rig.log.clear();
    // The key is down, then its release is lost.
    rig.press(kRightAlt);
    rig.input.physicallyDown.clear();
    // Checks every 0.08 s, none within 0.25 s of the press, three misses in a row: the
    // release is made up at 0.48 s.
    rig.wait(0.47);
    QCOMPARE(rig.log.lines().size(), 1);
    QCOMPARE(rig.takeCalls(), QStringList { u"start"_qs });
    rig.wait(0.01);
    QCOMPARE(rig.takeCalls(), QStringList { u"stop"_qs });
    QCOMPARE(rig.log.lines().mid(1),
        (QStringList { LogCapture::line(QtCriticalMsg, HotkeyManager::missedReleaseLog, u" (Right Alt)"),
            trigger(Action::stop) }));
    // The late real release does nothing more; the next press works.
    rig.release(kRightAlt);
    rig.wait(1);
    rig.play(kRightAlt, u"d w1 u"_qs);
    QCOMPARE(rig.takeCalls(), (QStringList { u"start"_qs, u"stop"_qs }));

    // While the key is really down, nothing is made up.
    rig.log.clear();
    rig.play(kRightAlt, u"w1 d w5"_qs);
    QCOMPARE(rig.log.lines(), QStringList { trigger(Action::startHold) });
    rig.manager->setWatchdogEnabled(false);
    rig.play(kRightAlt, u"u w1 d"_qs);
    rig.input.physicallyDown.clear();
    rig.wait(5);
    QCOMPARE(rig.takeCalls(), (QStringList { u"start"_qs, u"stop"_qs, u"start"_qs }));
}

void TestHotkeyManager::eventTimes_data()
{
    // How long the key was held, and how long after its release the main thread read the press
    // and the release, both at once (it was held still meanwhile).
    QTest::addColumn<double>("held");
    QTest::addColumn<double>("readLate");
    QTest::addColumn<QStringList>("calls");
    const QStringList hold { u"start"_qs, u"stop"_qs };
    const QStringList tap { u"start"_qs, u"cancel"_qs };
    QTest::newRow("read at once") << 0.5 << 0.0 << hold;
    QTest::newRow("read 5 s late") << 0.5 << 5.0 << hold;
    QTest::newRow("read 61 s late") << 0.5 << 61.0 << hold;
    QTest::newRow("read 90 s late") << 6.0 << 90.0 << hold;
    QTest::newRow("read 4 minutes late") << 0.5 << 240.0 << hold;
    QTest::newRow("a tap read 90 s late is a tap") << 0.2 << 90.0 << tap;
    // The press stamped a second after it was read: taken at its reading, as the release is.
    QTest::newRow("a press from the future is taken as now") << -1.0 << 0.0 << tap;
}

// The press's and the release's own times decide, however late the main thread reads them, and
// are the times the owner is given: the recording is bounded by the user's own press and release.
void TestHotkeyManager::eventTimes()
{
    QFETCH(double, held);
    QFETCH(double, readLate);
    QFETCH(QStringList, calls);
    Rig rig(kCtrlShiftK);
    rig.manager->setWatchdogEnabled(false);
    rig.registerNow();
    const double now = rig.clock.monotonicSeconds();
    const double releasedAt = now - readLate;
    rig.input.hotKey(kCtrlShiftK, true, releasedAt - held);
    rig.input.hotKey(kCtrlShiftK, false, releasedAt);
    QCOMPARE(rig.calls, calls);
    QVERIFY(rig.pressedAt);
    QCOMPARE(*rig.pressedAt, std::min(releasedAt - held, now));
    QCOMPARE(rig.releasedAt.has_value(), calls.contains(u"stop"_qs));
    if (rig.releasedAt)
        QCOMPARE(*rig.releasedAt, releasedAt);
    // A tap is cancelled at its own release: the audio after it is the next press's.
    QCOMPARE(rig.cancelledAt.has_value(), calls.contains(u"cancel"_qs));
    if (rig.cancelledAt)
        QCOMPARE(*rig.cancelledAt, std::min(releasedAt, now));
}

void TestHotkeyManager::cancelTimes_data()
{
    // Right Alt's events, all read 90 s after the first: "d" down, "u" up, "k" another key down,
    // each at its time (seconds after the first).
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<double>("cancelledAt"); // seconds after the first event
    const QStringList cancelled { u"start"_qs, u"cancel"_qs };
    QTest::newRow("a tap: at its release") << u"d0 u0.2"_qs << cancelled << 0.2;
    QTest::newRow("a chord: at the other key, not the release") << u"d0 k0.5 u1.5"_qs << cancelled << 0.5;
    QTest::newRow("a double tap's first tap: at its release")
        << u"d0 u0.1 d0.3 u2"_qs << QStringList { u"start"_qs, u"cancel"_qs, u"start"_qs } << 0.1;
}

// A cancel read late carries its own time, however late it is read: a tap's release or the key
// that made a chord.
void TestHotkeyManager::cancelTimes()
{
    QFETCH(QString, script);
    QFETCH(QStringList, calls);
    QFETCH(double, cancelledAt);
    Rig rig(kRightAlt);
    rig.manager->setWatchdogEnabled(false);
    rig.registerNow();
    const double first = rig.clock.monotonicSeconds() - 90;
    const quint64 rightAlt = KeyCombo::modifierKeys()[4].bit;
    for (const QString &step : script.split(u' ')) {
        const double at = first + step.mid(1).toDouble();
        if (step.startsWith(u'd'))
            rig.input.modifierKey(kRightAlt.keyCode, rightAlt, at);
        else if (step.startsWith(u'u'))
            rig.input.modifierKey(kRightAlt.keyCode, 0, at);
        else
            rig.input.keyDown(rightAlt, at);
    }
    QCOMPARE(rig.calls, calls);
    QVERIFY(rig.cancelledAt);
    QCOMPARE(*rig.cancelledAt, first + cancelledAt);
}

// What the input reports of a trigger's press and release on its own thread reaches the owner's
// handlers, with the event's own time.
void TestHotkeyManager::earlyPressAndReleaseReachTheOwner()
{
    Rig rig(kRightAlt);
    QList<double> pressed;
    QList<double> released;
    rig.manager->setEarlyPressHandler([&](double time) { pressed << time; });
    rig.manager->setEarlyReleaseHandler([&](double time) { released << time; });
    QVERIFY(rig.input.earlyPress && rig.input.earlyRelease);
    rig.input.earlyPress(1.25);
    rig.input.earlyRelease(2.5);
    QCOMPARE(pressed, QList<double> { 1.25 });
    QCOMPARE(released, QList<double> { 2.5 });
}

void TestHotkeyManager::eventsHandledThrough_data()
{
    // An event, read three seconds after it was made, and what the owner had been asked by the time
    // it counted as handled.
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("suspended");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("the shortcut's press") << u"hot key"_qs << false << QStringList { u"start"_qs };
    QTest::newRow("a shortcut not registered (changed meanwhile)") << u"other hot key"_qs << false << QStringList {};
    QTest::newRow("the shortcut's press while suspended") << u"hot key"_qs << true << QStringList {};
    QTest::newRow("a modifier trigger's press") << u"right alt"_qs << false << QStringList { u"start"_qs };
    QTest::newRow("another key on the desktop") << u"key"_qs << false << QStringList {};
}

// Every event read counts as handled once what it asks of the owner has been asked, also one that
// asks nothing: an input opened at a press waits for this before it takes the press for one that
// started nothing.
void TestHotkeyManager::eventsHandledThrough()
{
    QFETCH(QString, event);
    QFETCH(bool, suspended);
    QFETCH(QStringList, calls);
    Rig rig(kCtrlShiftK, kRightAlt);
    rig.manager->setWatchdogEnabled(false);
    rig.registerNow();
    QCOMPARE(rig.manager->handledThrough(), std::nullopt);
    std::optional<HotkeyManager::RecordingSuspension> suspension;
    if (suspended)
        suspension.emplace(HotkeyManager::suspendForRecording());
    QList<std::pair<double, QStringList>> handled;
    QObject::connect(rig.manager.get(), &HotkeyManager::eventsHandledThrough, rig.manager.get(), [&](double time) {
        handled.append({ time, rig.calls });
    });

    const double at = rig.clock.monotonicSeconds() - 3;
    if (event == u"hot key"_qs)
        rig.input.hotKey(kCtrlShiftK, true, at);
    else if (event == u"other hot key"_qs)
        rig.input.hotKey(KeyCombo { 41, KeyCombo::controlFlag }, true, at);
    else if (event == u"right alt"_qs)
        rig.input.modifierKey(kRightAlt.keyCode, KeyCombo::modifierKeys()[4].bit, at);
    else
        rig.input.keyDown(0, at);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(handled, (QList<std::pair<double, QStringList>> { { at, calls } }));
    QCOMPARE(rig.manager->handledThrough(), std::optional<double>(at));
    // An event stamped earlier, read after it, moves nothing back.
    rig.input.keyDown(0, at - 1);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(handled.size(), 1);
    QCOMPARE(rig.manager->handledThrough(), std::optional<double>(at));
}

void TestHotkeyManager::interactionModeAndRecordingEnded()
{
    Rig rig(kRightAlt);
    rig.registerNow();
    // Switching to hands-free during a hold: the hold's recording stops there, the release does
    // nothing, the next press locks.
    rig.play(kRightAlt, u"d w0.1"_qs);
    QCOMPARE(rig.manager->tapWindowRemaining(), 0.25);
    rig.manager->setInteractionMode(HotkeyManager::InteractionMode::handsFree);
    QCOMPARE(rig.manager->tapWindowRemaining(), 0.0);
    rig.play(kRightAlt, u"u w1 d w0.1 u"_qs);
    QCOMPARE(rig.takeCalls(), (QStringList { u"start"_qs, u"stop"_qs, u"start"_qs }));
    QVERIFY(rig.manager->isLocked());
    // The recording ended elsewhere: the next press starts a new one.
    rig.manager->recordingEnded();
    QVERIFY(!rig.manager->isLocked());
    rig.play(kRightAlt, u"w1 d w0.1 u"_qs);
    QCOMPARE(rig.takeCalls(), QStringList { u"start"_qs });
}

void TestHotkeyManager::aChangeDuringARecordingEndsIt_data()
{
    QTest::addColumn<bool>("handsFree");
    QTest::addColumn<QString>("before"); // right Alt, up to the change
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("ends"); // the recording is stopped at the change

    const QString held = u"d w1"_qs;
    const QString locked = u"d w0.1 u w0.2 d w0.1 u w1"_qs;
    const QString lockedStillHeld = u"d w0.1 u w0.2 d w1"_qs;
    const QString handsFree = u"d w0.1 u w1"_qs;
    const QString handsFreeStillHeld = u"d w1"_qs;
    const struct
    {
        const char *name;
        Change change;
    } changes[] = {
        { "mode", Change::mode },
        { "shortcut", Change::shortcut },
        { "second shortcut", Change::secondary },
        { "wake", Change::wake },
    };
    for (const auto &[name, change] : changes) {
        QTest::addRow("%s: held", name) << false << held << change << true;
        QTest::addRow("%s: locked by a double tap", name) << false << locked << change << true;
        QTest::addRow("%s: locked, the locking press still held", name) << false << lockedStillHeld << change << true;
        QTest::addRow("%s: hands-free", name) << true << handsFree << change << true;
        QTest::addRow("%s: hands-free, the press still held", name) << true << handsFreeStillHeld << change << true;
        QTest::addRow("%s: after a tap, nothing recording", name) << false << u"d w0.1 u w0.1"_qs << change << false;
        QTest::addRow("%s: after a stop, nothing recording", name) << false << u"d w1 u w0.1"_qs << change << false;
    }
    QTest::newRow("same mode: locked") << false << locked << Change::sameMode << false;
    QTest::newRow("same mode: hands-free") << true << handsFree << Change::sameMode << false;
    QTest::newRow("same mode: held") << false << held << Change::sameMode << false;
}

void TestHotkeyManager::aChangeDuringARecordingEndsIt()
{
    QFETCH(bool, handsFree);
    QFETCH(QString, before);
    QFETCH(Change, change);
    QFETCH(bool, ends);
    using Mode = HotkeyManager::InteractionMode;
    Rig rig(kRightAlt);
    rig.manager->setInteractionMode(handsFree ? Mode::handsFree : Mode::pushToTalk);
    rig.registerNow();
    rig.play(kRightAlt, before);
    rig.takeCalls();
    rig.releasedAt.reset();
    const bool stillHeld = rig.input.physicallyDown.contains(kRightAlt);

    const double changedAt = rig.clock.monotonicSeconds();
    bool nowHandsFree = handsFree;
    KeyCombo shortcut = kRightAlt;
    switch (change) {
    case Change::mode:
        nowHandsFree = !handsFree;
        rig.manager->setInteractionMode(nowHandsFree ? Mode::handsFree : Mode::pushToTalk);
        break;
    case Change::sameMode:
        rig.manager->setInteractionMode(handsFree ? Mode::handsFree : Mode::pushToTalk);
        break;
    case Change::shortcut:
        rig.manager->unregister();
        rig.manager->updateCombo(kMiddle);
        rig.registerNow();
        shortcut = kMiddle;
        break;
    case Change::secondary:
        rig.manager->unregister();
        rig.manager->setSecondaryCombo(kF5);
        rig.registerNow();
        break;
    case Change::wake:
        Q_EMIT rig.sleep.didWake();
        break;
    }
    QCoreApplication::sendPostedEvents();
    QVERIFY(rig.manager->isRegistered());

    // The recording the trigger started ends at the change, as a stop, and once only.
    QCOMPARE(rig.takeCalls(), ends ? QStringList { u"stop"_qs } : QStringList {});
    if (ends) {
        QCOMPARE(rig.releasedAt, changedAt);
        QCOMPARE(rig.log.count(trigger(Action::stop)), 1);
        rig.manager->recordingEnded(); // as the owner says once its recording stops
        QVERIFY(!rig.manager->isLocked());
    }
    // The key held across the change is let go: nothing starts, nothing more stops.
    if (stillHeld && ends) {
        rig.play(kRightAlt, u"w0.2 u"_qs);
        QCOMPARE(rig.takeCalls(), QStringList {});
    }
    rig.wait(1);

    // The trigger works as the mode now in use says, from its next press.
    const auto press = [&] {
        if (shortcut == kMiddle) {
            rig.input.physicallyDown.insert(kMiddle);
            rig.input.mouse(2, true);
        } else {
            rig.press(kRightAlt);
        }
        QCoreApplication::sendPostedEvents();
    };
    const auto release = [&] {
        if (shortcut == kMiddle) {
            rig.input.physicallyDown.remove(kMiddle);
            rig.input.mouse(2, false);
        } else {
            rig.release(kRightAlt);
        }
        QCoreApplication::sendPostedEvents();
    };
    if (change == Change::sameMode) {
        // Nothing changed: the recording goes on and ends as it would have.
        if (!stillHeld) {
            press();
            rig.wait(0.1);
        }
        release();
        QCOMPARE(rig.takeCalls(), QStringList { u"stop"_qs });
        return;
    }
    press();
    rig.wait(nowHandsFree ? 0.1 : 1);
    release();
    if (nowHandsFree) {
        QCOMPARE(rig.takeCalls(), QStringList { u"start"_qs });
        QVERIFY(rig.manager->isLocked());
        rig.wait(1);
        press();
        rig.wait(0.1);
        release();
    }
    QCOMPARE(rig.takeCalls(), (nowHandsFree ? QStringList { u"stop"_qs } : QStringList { u"start"_qs, u"stop"_qs }));
}

void TestHotkeyManager::suspendedForRecording()
{
    Rig rig(kCtrlShiftK, kMiddle);
    rig.registerNow();
    std::optional<HotkeyManager::RecordingSuspension> first = HotkeyManager::suspendForRecording();
    QVERIFY(HotkeyManager::isSuspendedForRecording());
    QVERIFY(rig.input.grabsSuspended);
    rig.input.hotKey(kCtrlShiftK, true);
    rig.input.mouse(2, true);
    rig.wait(1);
    rig.input.mouse(2, false);
    rig.input.hotKey(kCtrlShiftK, false);
    QVERIFY(rig.takeCalls().isEmpty());

    // Suspension is counted: it lifts only with the last token, however they were handed on.
    std::optional<HotkeyManager::RecordingSuspension> second = HotkeyManager::suspendForRecording();
    first.reset();
    QVERIFY(HotkeyManager::isSuspendedForRecording());
    QVERIFY(rig.input.grabsSuspended);
    HotkeyManager::RecordingSuspension moved = std::move(*second);
    second.reset();
    QVERIFY(HotkeyManager::isSuspendedForRecording());
    {
        HotkeyManager::RecordingSuspension replaced = HotkeyManager::suspendForRecording();
        replaced = std::move(moved);
        QVERIFY(HotkeyManager::isSuspendedForRecording());
    }
    QVERIFY(!HotkeyManager::isSuspendedForRecording());
    QVERIFY(!rig.input.grabsSuspended);
    rig.play(kRightAlt, u"w1"_qs);
    rig.input.mouse(2, true);
    QCOMPARE(rig.takeCalls(), QStringList { u"start"_qs });
}

// A registration made while a recorder captures keeps its grabs given back until it ends.
void TestHotkeyManager::registeredWhileSuspended()
{
    Rig rig(kCtrlShiftK);
    {
        const auto suspension = HotkeyManager::suspendForRecording();
        rig.registerNow();
        QVERIFY(rig.manager->isRegistered());
        QVERIFY(rig.input.grabsSuspended);
    }
    QVERIFY(!rig.input.grabsSuspended);

    // Unregistered while suspended, registered after: the grabs are taken for real.
    {
        const auto suspension = HotkeyManager::suspendForRecording();
        rig.manager->unregister();
    }
    rig.registerNow();
    QVERIFY(!rig.input.grabsSuspended);
    rig.input.hotKey(kCtrlShiftK, true);
    QCOMPARE(rig.takeCalls(), QStringList { u"start"_qs });
}

QTEST_GUILESS_MAIN(TestHotkeyManager)
#include "tst_HotkeyManager.moc"
