#include "Features/Settings/PresetChip.h"
#include "Features/Settings/ShortcutRecorderField.h"
#include "Platform/RunningProcesses.h"
#include "Utilities/Brand.h"
#include "support/AtspiTree.h"
#include "support/FrontApplication.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

namespace {

constexpr unsigned kLeftControlKey = 37;
constexpr unsigned kLeftShiftKey = 50;
constexpr unsigned kKKey = 45;
constexpr unsigned kRightAltKey = 108;
constexpr unsigned kMiddleButton = 2;

const KeyCombo kCtrlShiftK { 40, KeyCombo::controlFlag | KeyCombo::shiftFlag };
const KeyCombo kRightAlt { 61, 0 };
const KeyCombo kMiddle { 1002, 0 };

using FrontApplication::sendKey;

void tap(const QList<unsigned> &keys)
{
    for (unsigned key : keys)
        sendKey(key, true);
    for (auto it = keys.crbegin(); it != keys.crend(); ++it)
        sendKey(*it, false);
}

} // namespace

// The recorder on the test desktop, beside a real HotkeyManager that holds Ctrl+Shift+K: while it
// records, the shortcut's own grab is given back, so its keys reach the recorder and start no
// dictation; once it stops, the shortcut works again.
class TestShortcutRecorderDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(atspi_init() >= 0); }
    void capturesWhileTheShortcutIsSuspended();
    void desktopThatTakesAltSpace();
    void theKeyboardComesBackToTheRecorder_data();
    void theKeyboardComesBackToTheRecorder();
};

void TestShortcutRecorderDesktop::capturesWhileTheShortcutIsSuspended()
{
    HotkeyManager hotkeys(kCtrlShiftK);
    QStringList calls;
    hotkeys.onStartDictation = [&](const HotkeyManager::Press &) {
        calls << u"start"_qs;
        return true;
    };
    hotkeys.onStopDictation = [&](double) { calls << u"stop"_qs; };
    hotkeys.onCancelDictation = [&](double) { calls << u"cancel"_qs; };
    hotkeys.setWatchdogEnabled(false);
    hotkeys.registerShortcuts();
    QVERIFY(hotkeys.isRegistered());

    // What the settings do with a written shortcut: register it in place of the old one.
    QList<KeyCombo> writes;
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Brand::ink);
    palette.setColor(QPalette::WindowText, Brand::white);
    window.setPalette(palette);
    auto *layout = new QVBoxLayout(&window);
    auto *field = new ShortcutRecorderField([&] { return hotkeys.currentCombo(); },
        [&](const KeyCombo &combo) {
            writes << combo;
            hotkeys.unregister();
            hotkeys.updateCombo(combo);
            hotkeys.registerShortcuts();
        },
        hotkeys, RunningProcesses::system());
    layout->addWidget(field);
    window.resize(520, 320);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Its own shortcut, pressed while recording, is captured and starts nothing.
    field->setRecording(true);
    QVERIFY(HotkeyManager::isSuspendedForRecording());
    tap({ kLeftControlKey, kLeftShiftKey, kKKey });
    QTRY_COMPARE(writes, QList<KeyCombo> { kCtrlShiftK });
    QVERIFY(!field->isRecording());
    QVERIFY(!HotkeyManager::isSuspendedForRecording());
    QTest::qWait(300);
    QCOMPARE(calls, QStringList());

    // Right Alt by its key code.
    field->setRecording(true);
    tap({ kRightAltKey });
    QTRY_COMPARE(writes.size(), 2);
    QCOMPARE(writes.last(), kRightAlt);
    QCOMPARE(hotkeys.currentCombo(), kRightAlt);
    QTest::qWait(300);
    QCOMPARE(calls, QStringList());

    // A middle click on the recorder.
    field->setRecording(true);
    const QPoint at = field->mapToGlobal(field->rect().center());
    FrontApplication::sendButton(kMiddleButton, true, at);
    QTRY_COMPARE(field->pendingCombo(), std::optional(kMiddle));
    FrontApplication::sendButton(kMiddleButton, false, at);
    QTRY_COMPARE(writes.size(), 3);
    QCOMPARE(writes.last(), kMiddle);
    QCOMPARE(field->customChip()->text(), u"Middle Click  ·  Custom"_qs);
    QTest::qWait(300);
    QCOMPARE(calls, QStringList());

    // After the stop, the shortcut triggers again.
    QVERIFY(hotkeys.isRegistered());
    FrontApplication::sendButton(kMiddleButton, true, at);
    QTRY_COMPARE(calls, QStringList { u"start"_qs });
    FrontApplication::sendButton(kMiddleButton, false, at);
    QTRY_COMPARE(calls.size(), 2);

    // And back to Ctrl+Shift+K through its grab, which returned with the end of the recording.
    field->setRecording(true);
    tap({ kLeftControlKey, kLeftShiftKey, kKKey });
    QTRY_COMPARE(writes.size(), 4);
    QCOMPARE(writes.last(), kCtrlShiftK);
    calls.clear();
    QTest::qWait(600);
    tap({ kLeftControlKey, kLeftShiftKey, kKKey });
    QTRY_COMPARE(calls.value(0), u"start"_qs);
}

// The test desktop's window manager (openbox) keeps Alt+Space for its window menu, so the grab
// is refused and the recorder says so.
void TestShortcutRecorderDesktop::desktopThatTakesAltSpace()
{
    const KeyCombo altSpace { 49, KeyCombo::optionFlag };
    HotkeyManager hotkeys(altSpace);
    hotkeys.registerShortcuts();
    QCOMPARE(hotkeys.shortcutsInUse(), QList<KeyCombo> { altSpace });
    ShortcutRecorderField field(
        [&] { return hotkeys.currentCombo(); }, [](const KeyCombo &) {}, hotkeys, RunningProcesses::system());
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    QCOMPARE(field.belowChipsText(),
        u"Your desktop also uses Alt+Space, so they'll fight over it. Pick Right Alt instead."_qs);
}

void TestShortcutRecorderDesktop::theKeyboardComesBackToTheRecorder_data()
{
    QTest::addColumn<bool>("setUp"); // the settings' Shortcuts pane, else setup's shortcut step
    // The chip that starts a recording, and what takes the keyboard after a capture of
    // Ctrl+Shift+K; then (the chip named so by then) the same for a recording given up with
    // Escape.
    QTest::addColumn<QStringList>("capture");
    QTest::addColumn<QStringList>("escape");
    QTest::newRow("Settings, the main shortcut, then the second")
        << true << QStringList { u"Custom main shortcut…"_qs, u"Ctrl+Shift+K · Custom main shortcut"_qs }
        << QStringList { u"Custom second shortcut…"_qs, u"Custom second shortcut…"_qs };
    QTest::newRow("setup's shortcut step") << false << QStringList { u"Custom…"_qs, u"Ctrl+Shift+K · Custom"_qs }
                                           << QStringList { u"Ctrl+Shift+K · Custom"_qs, u"Ctrl+Shift+K · Custom"_qs };
}

// In the real program, after a recording the keyboard is back on the recorder, its ring shown: on
// the chip of the shortcut just captured, or, after Escape, on the chip that started it. The next
// Tab goes on from there.
void TestShortcutRecorderDesktop::theKeyboardComesBackToTheRecorder()
{
    QFETCH(bool, setUp);
    QFETCH(QStringList, capture);
    QFETCH(QStringList, escape);
    using AtspiTree::Node;
    using Nodes = std::vector<Node>;
    FrontApplication::Program tavro;
    if (!setUp)
        QVERIFY(tavro.writeSettings(R"({"hasCompletedOnboarding": false, "onboardingLastStep": 3})"));
    QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();
    const auto press = [&](const QString &name) {
        return AtspiTree::waitFor(
            pid,
            [&](const Nodes &nodes) {
                const Node *control = AtspiTree::showing(nodes, u"push button"_qs, name);
                return control && AtspiTree::act(*control);
            },
            20000);
    };
    if (setUp)
        QVERIFY2(press(u"Settings"_qs), qPrintable(tavro.logText()));
    QVERIFY(FrontApplication::activateMainWindow(pid));
    QString focused;
    const auto keyboardOn = [&](const QString &name) {
        return AtspiTree::waitFor(
            pid,
            [&](const Nodes &nodes) {
                const Node *focus = AtspiTree::focused(nodes);
                focused = focus ? focus->role + u" \""_qs + focus->name + u'"' : u"nothing"_qs;
                return focus && focus->role == u"push button" && focus->name == name;
            },
            10000);
    };
    const auto recording = [&] {
        return AtspiTree::waitFor(
            pid,
            [](const Nodes &nodes) { return AtspiTree::showingNamed(nodes, u"Press your shortcut now"_qs) != nullptr; },
            10000);
    };

    QVERIFY2(press(capture.at(0)), qPrintable(capture.at(0)));
    QVERIFY(recording());
    tap({ kLeftControlKey, kLeftShiftKey, kKKey });
    QVERIFY2(keyboardOn(capture.at(1)), qPrintable(u"after a capture: "_qs + focused));

    QVERIFY2(press(escape.at(0)), qPrintable(escape.at(0)));
    QVERIFY(recording());
    constexpr unsigned escapeKey = 9;
    tap({ escapeKey });
    QVERIFY2(keyboardOn(escape.at(1)), qPrintable(u"after Escape: "_qs + focused));
}

QTEST_MAIN(TestShortcutRecorderDesktop)
#include "tst_ShortcutRecorder_desktop.moc"
