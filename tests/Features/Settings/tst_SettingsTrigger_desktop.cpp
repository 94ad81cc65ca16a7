#include "Core/Hotkeys/HotkeyManager.h"
#include "Features/Settings/SettingsPanes.h"
#include "Foundation/Clock.h"
#include "support/FrontApplication.h"

#include <QApplication>
#include <QTest>

namespace {
constexpr unsigned kLeftControlKey = 37;
constexpr unsigned kLeftShiftKey = 50;
constexpr unsigned kKKey = 45;
const KeyCombo kCtrlShiftK { 40, KeyCombo::controlFlag | KeyCombo::shiftFlag };
} // namespace

// The Shortcuts pane's test line on the test desktop: a real press of the registered shortcut,
// made through XTest, turns it green.
class TestSettingsTriggerDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aPressTurnsTheLineGreen();
};

void TestSettingsTriggerDesktop::aPressTurnsTheLineGreen()
{
    HotkeyManager hotkeys(kCtrlShiftK);
    int starts = 0;
    hotkeys.onStartDictation = [&](const HotkeyManager::Press &) {
        ++starts;
        return true;
    };
    hotkeys.onStopDictation = [](double) {};
    hotkeys.onCancelDictation = [](double) {};
    hotkeys.setWatchdogEnabled(false);
    hotkeys.registerShortcuts();
    QVERIFY(hotkeys.isRegistered());

    TriggerTest line(hotkeys, Clock::system());
    line.show();
    QVERIFY(QTest::qWaitForWindowExposed(&line));
    QVERIFY(!line.isHeard());
    QVERIFY(line.isTicking());

    for (unsigned key : { kLeftControlKey, kLeftShiftKey, kKKey })
        FrontApplication::sendKey(key, true);
    for (unsigned key : { kKKey, kLeftShiftKey, kLeftControlKey })
        FrontApplication::sendKey(key, false);
    QTRY_VERIFY(line.isHeard());
    QCOMPARE(line.text(), u"Heard it. That shortcut works."_qs);
    QCOMPARE(starts, 1); // the press is an ordinary press: it also starts a dictation
    // It goes out by itself on a tick 2.5 s or more after the press.
    QTRY_VERIFY_WITH_TIMEOUT(!line.isHeard(), 4000);
    hotkeys.unregister();
}

QTEST_MAIN(TestSettingsTriggerDesktop)
#include "tst_SettingsTrigger_desktop.moc"
