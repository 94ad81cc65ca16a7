/*
 * Exercises the ShortcutRecorderField widget in shown windows, over a HotkeyManager on fake input:
 * idle look, preset clicks, recording, clash warnings and accessibility. Rig holds the window, the
 * fakes and the bound value. Its fields read that value through one callback and log writes
 * through another, so a test acts on the widget and then compares rig.writes. Most recorded keys
 * go in as events that carry X key codes and keysyms. Recording suspends the hotkeys, a state read
 * through a static function and so shared by the whole process; several tests check that it is
 * lifted when recording ends.
 */
#include "Features/Settings/PresetChip.h"
#include "Features/Settings/ShortcutRecorderField.h"
#include "Foundation/PlatformTexts.h"
#include "Platform/Linux/ProcRunningProcesses.h"
#include "Platform/SleepMonitor.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/KeyCap.h"
#include "Utilities/PillButton.h"
#include "support/FakeClock.h"
#include "support/FakeGlobalInput.h"
#include "support/FakeRunningProcesses.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <X11/keysym.h>

namespace {

namespace Texts = PlatformTexts::Shortcuts;

// The key codes in these combos are not X's: K is 40 here but reaches the field as 45, and Right
// Alt is 61 here but 108 there. The field has to translate. A mouse button is 1000 plus its
// number, so the middle one is 1002.
const KeyCombo kRightAlt { 61, 0 };
const KeyCombo kAltSpace { 49, KeyCombo::optionFlag };
const KeyCombo kShiftAltSpace { 49, KeyCombo::optionFlag | KeyCombo::shiftFlag };
const KeyCombo kCtrlK { 40, KeyCombo::controlFlag };
const KeyCombo kCtrlShiftK { 40, KeyCombo::controlFlag | KeyCombo::shiftFlag };
const KeyCombo kMiddle { 1002, 0 };

// X key codes of a PC keyboard.
constexpr quint32 kEscapeKey = 9;
constexpr quint32 kReturnKey = 36;
constexpr quint32 kLeftControlKey = 37;
constexpr quint32 kKKey = 45;
constexpr quint32 kAKey = 38;
constexpr quint32 kRightAltKey = 108;

// A window holding recorders over a hotkey manager on fake input, and what was written.
struct Rig
{
    // Members are destroyed in reverse order, so the declaration order matters: the fakes outlive
    // the manager built on them, and window, declared after hotkeys, deletes its recorders while
    // the manager they were given still exists.
    FakeClock clock;
    FakeGlobalInput input;
    SleepMonitor sleep;
    FakeRunningProcesses processes;
    std::unique_ptr<HotkeyManager> hotkeys;
    QWidget window;
    // A layout created on the window belongs to it, and widgets added to the layout become the
    // window's children. The fields made with new below are therefore deleted by the window.
    QVBoxLayout *layout = new QVBoxLayout(&window);
    std::optional<KeyCombo> value;
    QList<std::optional<KeyCombo>> writes;

    // The manager needs a main shortcut even when the field starts unset, so Right Alt fills in.
    // The callbacks below change value and writes, not the manager.
    explicit Rig(std::optional<KeyCombo> initial = kRightAlt)
        : value(initial)
    {
        hotkeys = std::make_unique<HotkeyManager>(initial.value_or(kRightAlt), std::nullopt, input, sleep, clock);
        window.resize(560, 360);
    }

    // The form for a shortcut that has to exist: its callbacks pass a plain KeyCombo, and an empty
    // value is read as a default one.
    ShortcutRecorderField *required(const QList<KeyCombo> &presets = ShortcutRecorderField::keyboardPresets())
    {
        auto *field = new ShortcutRecorderField([this] { return value.value_or(KeyCombo {}); },
            [this](const KeyCombo &combo) {
                writes << combo;
                value = combo;
            },
            *hotkeys, processes, presets);
        layout->addWidget(field);
        return field;
    }

    // The form that may be unset: both callbacks pass an optional, and the title "None" adds a
    // chip that writes std::nullopt. The last argument takes the place of defaultHint() below the
    // chips.
    ShortcutRecorderField *optional()
    {
        auto *field = new ShortcutRecorderField(ShortcutRecorderField::Binding {
                                                    [this] { return value; },
                                                    [this](const std::optional<KeyCombo> &combo) {
                                                        writes << combo;
                                                        value = combo;
                                                    },
                                                },
            *hotkeys, processes, ShortcutRecorderField::mousePresets(), u"None"_qs,
            u"Optional, for example your mouse's middle button. It works exactly like the main shortcut."_qs);
        layout->addWidget(field);
        return field;
    }

    void show()
    {
        window.show();
        // QVERIFY returns from this helper alone: after a failed wait the failure is recorded, but
        // the calling test runs on.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

QStringList titles(const ShortcutRecorderField *field)
{
    QStringList out;
    for (const PresetChip *chip : field->chips())
        out << chip->text();
    return out;
}

// Collects the checked titles instead of stopping at the first, so comparing with a one-element
// list also proves that no second chip is checked.
QStringList checked(const ShortcutRecorderField *field)
{
    QStringList out;
    for (const PresetChip *chip : field->chips()) {
        if (chip->isChecked())
            out << chip->text();
    }
    return out;
}

// A key as the X server reports it: its X key code and keysym.
void key(
    QEvent::Type type, quint32 keycode, quint32 keysym, Qt::KeyboardModifiers modifiers = {}, bool autoRepeat = false)
{
    // The focused widget gets the key, as with real input; without one, the active window does.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    QVERIFY(target);
    // The Qt key is 0 and the text empty, which leaves the native key code and keysym to go by.
    // Callers pass modifiers as X reports them, as they were before the event: pressing Ctrl
    // carries none, releasing it carries ControlModifier.
    QKeyEvent event(type, 0, modifiers, keycode, keysym, 0, QString(), autoRepeat);
    // Delivery is synchronous, so a test can check the field on its next line. It also bypasses
    // Qt's shortcut handling, which QTest::keyClick goes through.
    QApplication::sendEvent(target, &event);
}
void press(quint32 keycode, quint32 keysym, Qt::KeyboardModifiers modifiers = {})
{
    key(QEvent::KeyPress, keycode, keysym, modifiers);
}
void release(quint32 keycode, quint32 keysym, Qt::KeyboardModifiers modifiers = {})
{
    key(QEvent::KeyRelease, keycode, keysym, modifiers);
}

// Asks the interface that assistive tools read, not the widget's own properties.
QAccessible::State accessibleState(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget)->state();
}
QString accessibleName(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

} // namespace

class TestShortcutRecorderField : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void idleFaces();
    void presetClicksWriteTheBinding();
    void capturesWithNativeCodes();
    void cancelAndEscapeWriteNothing();
    void keysReachNothingElseWhileRecording();
    void twoRecordersInOneWindow();
    void closingTheWindowLiftsTheSuspension();
    void clash_data();
    void clash();
    void processesAreReadOnlyWhenNeeded();
    void accessibility();
};

void TestShortcutRecorderField::idleFaces()
{
    // The main shortcut, a preset: no none chip, fn not offered, its chip chosen.
    {
        Rig rig(kRightAlt);
        auto *field = rig.required();
        rig.show();
        QCOMPARE(titles(field),
            (QStringList { u"Right Alt"_qs, u"Right Alt + Right Super"_qs, u"Alt+Space"_qs, u"Custom…"_qs }));
        QCOMPARE(checked(field), QStringList { u"Right Alt"_qs });
        QVERIFY(field->isPreset());
        const auto caps = field->findChildren<KeyCapRow *>().first()->caps();
        QCOMPARE(caps.size(), 1);
        QCOMPARE(caps.first()->label(), u"Right Alt"_qs);
        QCOMPARE(field->belowChipsText(), ShortcutRecorderField::defaultHint());
        QVERIFY(!field->isRecording());
    }
    // A shortcut of no preset: the custom chip names it and is the chosen one.
    {
        Rig rig(kCtrlShiftK);
        auto *field = rig.required();
        rig.show();
        // While no preset matches, the custom chip carries the combo's name; with a preset chosen,
        // as above, it reads "Custom…".
        QCOMPARE(checked(field), QStringList { u"Ctrl+Shift+K  ·  Custom"_qs });
        QVERIFY(!field->isPreset());
    }
    // None set: "Not set", the none chip chosen, "Custom…" not.
    {
        Rig rig(std::nullopt);
        auto *field = rig.optional();
        rig.show();
        QCOMPARE(titles(field),
            (QStringList { u"None"_qs, u"Middle Click"_qs, u"Mouse Back"_qs, u"Mouse Forward"_qs, u"Custom…"_qs }));
        QCOMPARE(checked(field), QStringList { u"None"_qs });
        const auto labels = field->findChildren<BrandLabel *>();
        const auto notSet = std::find_if(
            labels.begin(), labels.end(), [](BrandLabel *label) { return label->text() == u"Not set"_qs; });
        // The comparison with end() has to come first, since the end iterator must not be
        // dereferenced.
        QVERIFY(notSet != labels.end() && (*notSet)->isVisible());
        QCOMPARE(field->belowChipsText(),
            u"Optional, for example your mouse's middle button. It works exactly like the main shortcut."_qs);
    }
}

void TestShortcutRecorderField::presetClicksWriteTheBinding()
{
    Rig rig(kMiddle);
    auto *field = rig.optional();
    rig.show();
    // Index 2 counts the none chip: None, Middle Click, Mouse Back. In the required form further
    // down, which has no such chip, index 2 is Alt+Space.
    QTest::mouseClick(field->chips().at(2), Qt::LeftButton); // Mouse Back
    QCOMPARE(rig.writes, (QList<std::optional<KeyCombo>> { KeyCombo { 1003, 0 } }));
    QCOMPARE(checked(field), QStringList { u"Mouse Back"_qs });
    field->chips().first()->setFocus();
    QTest::keyClick(field->chips().first(), Qt::Key_Space); // None
    // Choosing None is a write of its own, with an empty optional, and not just the absence of a
    // write.
    QCOMPARE(rig.writes.last(), std::nullopt);
    QCOMPARE(checked(field), QStringList { u"None"_qs });

    // The required form has no none chip, and a none written to it is dropped.
    Rig main(kRightAlt);
    auto *mainField = main.required();
    main.show();
    QTest::mouseClick(mainField->chips().at(2), Qt::LeftButton);
    QCOMPARE(main.writes, (QList<std::optional<KeyCombo>> { kAltSpace }));
    QCOMPARE(checked(mainField), QStringList { u"Alt+Space"_qs });
}

void TestShortcutRecorderField::capturesWithNativeCodes()
{
    Rig rig(kRightAlt);
    auto *field = rig.required();
    rig.show();
    // takeFirst() removes the signal it reads, so the first call below sees the start (true) and
    // the second one the stop (false).
    QSignalSpy recording(field, &ShortcutRecorderField::isRecordingChanged);

    // Ctrl+K: the live caps while held, saved when K goes up.
    QTest::mouseClick(field->customChip(), Qt::LeftButton);
    QVERIFY(field->isRecording());
    QCOMPARE(recording.takeFirst(), QVariantList { true });
    QCOMPARE(field->messageText(), Texts::recorderInstruction.toString());
    press(kLeftControlKey, XK_Control_L);
    press(kKKey, XK_k, Qt::ControlModifier);
    key(QEvent::KeyPress, kKKey, XK_k, Qt::ControlModifier, true); // auto-repeat is no second press
    QCOMPARE(field->pendingCombo(), std::optional(kCtrlK));
    release(kKKey, XK_k, Qt::ControlModifier);
    // The release of K has already ended the recording. This late release must not add a second
    // write, which the exact list below checks.
    release(kLeftControlKey, XK_Control_L, Qt::ControlModifier);
    QCOMPARE(rig.writes, (QList<std::optional<KeyCombo>> { kCtrlK }));
    QVERIFY(!field->isRecording());
    QCOMPARE(recording.takeFirst(), QVariantList { false });
    QCOMPARE(checked(field), QStringList { u"Ctrl+K  ·  Custom"_qs });

    // A letter alone is refused with the message; Shift+A is fine (the keysym is the capital).
    field->setRecording(true);
    // The refusal does not end the recording, so Shift+A further down is captured without a new
    // start.
    press(kAKey, XK_a);
    QCOMPARE(field->problem(), std::optional(Texts::recorderNeedsModifier.toString()));
    QCOMPARE(field->messageText(), Texts::recorderNeedsModifier.toString());
    release(kAKey, XK_a);
    press(50, XK_Shift_L);
    press(kAKey, XK_A, Qt::ShiftModifier);
    release(kAKey, XK_A, Qt::ShiftModifier);
    // Key code 0 is the A key, so a combo with code 0 and a flag is a real shortcut, not an unset
    // one.
    QCOMPARE(rig.writes.last(), std::optional(KeyCombo { 0, KeyCombo::shiftFlag }));
    release(50, XK_Shift_L, Qt::ShiftModifier);

    // Right Alt by its physical key, also where it types AltGr.
    field->setRecording(true);
    press(kRightAltKey, XK_ISO_Level3_Shift);
    QCOMPARE(field->pendingCombo(), std::optional(kRightAlt));
    release(kRightAltKey, XK_ISO_Level3_Shift);
    QCOMPARE(rig.writes.last(), std::optional(kRightAlt));

    // A right click keeps the preview and says why; the middle button's release saves it.
    field->setRecording(true);
    // Press and release are separate calls so that the right click falls between them, while the
    // middle button is still down.
    QTest::mousePress(field, Qt::MiddleButton);
    QCOMPARE(field->pendingCombo(), std::optional(kMiddle));
    QTest::mouseClick(field, Qt::RightButton);
    QCOMPARE(field->pendingCombo(), std::optional(kMiddle));
    QCOMPARE(field->messageText(), u"Right click can't be used. Try the middle or a side button."_qs);
    QTest::mouseRelease(field, Qt::MiddleButton);
    QCOMPARE(rig.writes.last(), std::optional(kMiddle));
    // Four recordings, four writes: Ctrl+K, Shift+A, Right Alt and the middle button. The lone A,
    // the right click and the late releases of modifiers added none.
    QCOMPARE(rig.writes.size(), 4);
}

void TestShortcutRecorderField::cancelAndEscapeWriteNothing()
{
    Rig rig(kRightAlt);
    // This test looks at the input's grabs as well as the manager's static state, so the shortcuts
    // are registered first.
    rig.hotkeys->registerShortcuts();
    auto *field = rig.required();
    rig.show();

    QTest::mouseClick(field->customChip(), Qt::LeftButton);
    QVERIFY(HotkeyManager::isSuspendedForRecording());
    QVERIFY(rig.input.grabsSuspended);
    press(kLeftControlKey, XK_Control_L);
    // Ctrl+K is now pending, and Cancel has to drop it: a save would show up in rig.writes at the
    // end.
    press(kKKey, XK_k, Qt::ControlModifier);
    // A left click reaches the window as usual: here it presses Cancel.
    QTest::mouseClick(field->cancelButton(), Qt::LeftButton);
    QVERIFY(!field->isRecording());
    QVERIFY(!HotkeyManager::isSuspendedForRecording());
    QVERIFY(!rig.input.grabsSuspended);
    // What follows the end of recording is the window's again.
    release(kKKey, XK_k, Qt::ControlModifier);
    release(kLeftControlKey, XK_Control_L, Qt::ControlModifier);

    // Escape, with a modifier held.
    field->setRecording(true);
    press(kLeftControlKey, XK_Control_L);
    // A left modifier alone cannot become a shortcut, so it gets no preview either.
    QCOMPARE(field->pendingCombo(), std::nullopt);
    // Has both Qt's Escape key and the native code, and goes to the window instead of the field:
    // the recorder has to catch keys that are not addressed to it.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::ControlModifier, kEscapeKey, XK_Escape, 0);
    QApplication::sendEvent(&rig.window, &escape);
    QVERIFY(!field->isRecording());
    QVERIFY(!HotkeyManager::isSuspendedForRecording());
    // Covers both halves of the test: neither Cancel nor Escape may have called the write
    // callback.
    QVERIFY(rig.writes.isEmpty());
    QCOMPARE(rig.value, std::optional(kRightAlt));
}

void TestShortcutRecorderField::keysReachNothingElseWhileRecording()
{
    FakeClock clock;
    FakeGlobalInput input;
    SleepMonitor sleep;
    FakeRunningProcesses processes;
    HotkeyManager hotkeys(kRightAlt, std::nullopt, input, sleep, clock);
    // A QDialog instead of the Rig, because it gives stray keys something to trigger: Return
    // presses the default button and Escape closes the dialog.
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    KeyCombo value = kRightAlt;
    auto *field
        = new ShortcutRecorderField([&] { return value; }, [&](const KeyCombo &c) { value = c; }, hotkeys, processes);
    layout->addWidget(field);
    auto *ok = new QPushButton(u"OK"_qs, &dialog);
    ok->setDefault(true);
    layout->addWidget(ok);
    auto *action = new QAction(u"Open"_qs, &dialog);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    dialog.addAction(action);
    QSignalSpy okClicks(ok, &QPushButton::clicked);
    QSignalSpy actions(action, &QAction::triggered);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    dialog.activateWindow();
    // A window's shortcuts fire while it is active, so being exposed is not enough for the Ctrl+K
    // check.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    // The controls of the test are live: Ctrl+K runs the action, Return the default button.
    QTest::keyClick(&dialog, Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(actions.size(), 1);

    field->setRecording(true);
    QTest::keyClick(&dialog, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(&dialog, Qt::Key_Return);
    // Unlike keyClick(), this event carries a native key code, 36, and it goes straight to the OK
    // button, the very widget that would act on it.
    QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, {}, kReturnKey, XK_Return, 0);
    QApplication::sendEvent(ok, &returnKey);
    // Still 1, from the press before the recording began.
    QCOMPARE(actions.size(), 1);
    QCOMPARE(okClicks.size(), 0);
    QVERIFY(field->isRecording());
    // Return without a modifier is refused like a letter. The message shows that the recorder took
    // the key as input and did not merely block it.
    QCOMPARE(field->problem(), std::optional(Texts::recorderNeedsModifier.toString()));
    // Escape ends the recording and nothing else: the dialog stays open.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!field->isRecording());
    QCOMPARE(finished.size(), 0);
    QVERIFY(dialog.isVisible());
    QCOMPARE(value, kRightAlt);

    // The reverse check: with the recording over, the button answers Return again, so the hold on
    // the keyboard does not outlast it.
    ok->setFocus();
    QTest::keyClick(ok, Qt::Key_Return);
    QCOMPARE(okClicks.size(), 1);
}

// In the settings' Shortcuts pane the recorder that starts hides the other one.
void TestShortcutRecorderField::twoRecordersInOneWindow()
{
    Rig rig(kRightAlt);
    rig.hotkeys->registerShortcuts();
    auto *main = rig.required();
    auto *second = rig.optional();
    // Connects both directions: a start in one field hides the other, and its stop shows it again.
    // b is the context object, so the connection ends when b is destroyed.
    for (auto [a, b] : { std::pair { main, second }, std::pair { second, main } }) {
        QObject::connect(a, &ShortcutRecorderField::isRecordingChanged, b, [b](bool on) { b->setVisible(!on); });
    }
    rig.show();

    main->setRecording(true);
    QVERIFY(!second->isVisible());
    QVERIFY(HotkeyManager::isSuspendedForRecording());
    main->setRecording(false);
    QVERIFY(!HotkeyManager::isSuspendedForRecording());
    QVERIFY(second->isVisible());

    // Both record for a moment: the second starts, and the first, hidden, stops. The
    // suspension holds until the last one stops.
    main->setRecording(true);
    // main's start hid this field, and a control that is not on screen does not start, so it has
    // to be shown by hand first.
    second->show();
    // This start hides main, which stops; main's own signal then asks to show second, which is
    // visible already. main's stop must not lift the suspension, since second still needs it.
    second->setRecording(true);
    QVERIFY(!main->isRecording());
    QVERIFY(!main->isVisible());
    QVERIFY(HotkeyManager::isSuspendedForRecording());
    QVERIFY(rig.input.grabsSuspended);
    QTest::mousePress(second, Qt::MiddleButton);
    QTest::mouseRelease(second, Qt::MiddleButton);
    // main was interrupted without writing, so the middle button is the sole entry.
    QCOMPARE(rig.writes, (QList<std::optional<KeyCombo>> { kMiddle }));
    QVERIFY(!HotkeyManager::isSuspendedForRecording());
    QVERIFY(!rig.input.grabsSuspended);
}

void TestShortcutRecorderField::closingTheWindowLiftsTheSuspension()
{
    Rig rig(kRightAlt);
    auto *field = rig.required();
    rig.show();
    field->setRecording(true);
    QVERIFY(HotkeyManager::isSuspendedForRecording());
    // No Cancel and no Escape here: going off screen with its window has to be enough to end the
    // recording.
    rig.window.close();
    QVERIFY(!field->isRecording());
    QVERIFY(!HotkeyManager::isSuspendedForRecording());

    // So does destroying the control mid-capture.
    rig.show();
    field->setRecording(true);
    QVERIFY(HotkeyManager::isSuspendedForRecording());
    // Deleting the field also takes it out of the window's children, so the window will not delete
    // it a second time.
    delete field;
    QVERIFY(!HotkeyManager::isSuspendedForRecording());

    // A control not on screen does not start.
    auto *hidden = rig.required();
    // An explicit hide() keeps the visible window from showing the newly added field.
    hidden->hide();
    hidden->setRecording(true);
    QVERIFY(!hidden->isRecording());
    QVERIFY(!HotkeyManager::isSuspendedForRecording());
}

// Two sources can raise a warning, a running krunner process and a desktop that refuses the grab.
// The rows vary them independently; an empty warning means that the normal hint stays.
void TestShortcutRecorderField::clash_data()
{
    QTest::addColumn<KeyCombo>("combo");
    QTest::addColumn<QStringList>("processes"); // "pid name", as the proc file system lists them
    QTest::addColumn<bool>("desktopHoldsIt");
    QTest::addColumn<QString>("warning");

    const QString krunner = u"KRunner also uses Alt+Space, so they'll fight over it. Pick Right Alt instead."_qs;
    const QString desktop = u"Your desktop also uses Alt+Space, so they'll fight over it. Pick Right Alt instead."_qs;
    const QStringList plain { u"1 systemd"_qs, u"812 bash"_qs, u"2203 openbox"_qs };
    const QStringList withKrunner = plain + QStringList { u"3104 krunner"_qs };
    QTest::newRow("nothing else") << kAltSpace << plain << false << QString();
    QTest::newRow("KRunner running") << kAltSpace << withKrunner << false << krunner;
    QTest::newRow("desktop refused the grab") << kAltSpace << plain << true << desktop;
    QTest::newRow("KRunner is named before the desktop") << kAltSpace << withKrunner << true << krunner;
    // The process name has to match "krunner" as a whole and in lower case; a suffix, a prefix or
    // capitals give no warning.
    QTest::newRow("names that only look alike")
        << kAltSpace << QStringList { u"5 krunner-helper"_qs, u"6 KRunner"_qs, u"7 xkrunner"_qs } << false << QString();
    // Both sources are present here, yet there is no warning: it is for plain Alt+Space, and Shift
    // makes this another shortcut.
    QTest::newRow("Shift+Alt+Space") << kShiftAltSpace << withKrunner << true << QString();
    QTest::newRow("Right Alt") << kRightAlt << withKrunner << false << QString();
}

void TestShortcutRecorderField::clash()
{
    QFETCH(KeyCombo, combo);
    QFETCH(QStringList, processes);
    QFETCH(bool, desktopHoldsIt);
    QFETCH(QString, warning);

    QTemporaryDir proc;
    // An entry that is not a process number and holds no comm file; the reader has to get past it.
    QVERIFY(QDir(proc.path()).mkdir(u"self"_qs));
    for (const QString &row : processes) {
        // Splits at the first blank: "3104 krunner" becomes directory 3104 and name krunner. A
        // name with blanks of its own would stay whole.
        const QString pid = row.section(u' ', 0, 0);
        QVERIFY(QDir(proc.path()).mkdir(pid));
        // The file object ends with the loop body, which flushes and closes it before the reader
        // looks. Linux ends the name in comm with a newline, so one is written here too.
        QFile comm(proc.filePath(pid + u"/comm"_qs));
        QVERIFY(comm.open(QIODevice::WriteOnly));
        comm.write(row.section(u' ', 1).toUtf8() + '\n');
    }
    ProcRunningProcesses running(proc.path());

    FakeClock clock;
    FakeGlobalInput input;
    SleepMonitor sleep;
    // Has to be set before registerShortcuts(), since that is when the manager asks for the grab
    // and is refused.
    if (desktopHoldsIt)
        input.inUse << combo;
    HotkeyManager hotkeys(combo, std::nullopt, input, sleep, clock);
    hotkeys.registerShortcuts();
    KeyCombo value = combo;
    // A top-level widget declared last, so it is destroyed before the manager, the process reader
    // and the value that its callbacks refer to.
    ShortcutRecorderField field([&] { return value; }, [&](const KeyCombo &c) { value = c; }, hotkeys, running);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    // clashingApp() has a value for the desktop's clash too, not just for a named program. The
    // warning then replaces the hint below the chips.
    QCOMPARE(field.clashingApp().has_value(), !warning.isEmpty());
    QCOMPARE(field.belowChipsText(), warning.isEmpty() ? ShortcutRecorderField::defaultHint() : warning);
}

// Reading every process is not for each redraw: only when the shortcut becomes Alt+Space and
// when the control is shown.
void TestShortcutRecorderField::processesAreReadOnlyWhenNeeded()
{
    Rig rig(kRightAlt);
    // Running from the start, so a scan would find it; with Right Alt as the shortcut there must
    // be no scan at all.
    rig.processes.names = { u"krunner"_qs };
    auto *field = rig.required();
    rig.show();
    QCOMPARE(rig.processes.scans, 0);
    // Index 2 is Alt+Space, and choosing it causes the first scan.
    QTest::mouseClick(field->chips().at(2), Qt::LeftButton);
    QCOMPARE(rig.processes.scans, 1);
    QCOMPARE(field->clashingApp(), std::optional(u"KRunner"_qs));
    // Repainting and refreshing must reuse the answer of that scan, so the count stays at 1 after
    // five rounds.
    for (int i = 0; i < 5; ++i) {
        field->repaint();
        field->refresh();
    }
    QCOMPARE(rig.processes.scans, 1);
    // KRunner quit; the warning goes when the control is shown again.
    rig.processes.names.clear();
    // Hiding and showing the window does the same to the field inside it, which brings the second
    // scan.
    rig.window.hide();
    rig.show();
    QCOMPARE(rig.processes.scans, 2);
    QCOMPARE(field->clashingApp(), std::nullopt);
}

void TestShortcutRecorderField::accessibility()
{
    Rig rig(kRightAlt);
    auto *field = rig.required();
    rig.show();
    PresetChip *rightAlt = field->chips().first();
    PresetChip *altSpace = field->chips().at(2);
    QVERIFY(rightAlt->isCheckable());
    QCOMPARE(QAccessible::queryAccessibleInterface(rightAlt)->role(), QAccessible::Button);
    QCOMPARE(accessibleName(rightAlt), u"Right Alt"_qs);
    // The choice is exposed as the selected state, on an element whose role is still a button.
    QVERIFY(accessibleState(rightAlt).selected);
    QVERIFY(!accessibleState(altSpace).selected);
    QCOMPARE(accessibleName(field->customChip()), u"Custom…"_qs);
    // Keyboard: Tab reaches the chips, Return chooses.
    altSpace->setFocus();
    QTest::keyClick(altSpace, Qt::Key_Return);
    QVERIFY(accessibleState(altSpace).selected);
    QVERIFY(!accessibleState(rightAlt).selected);

    field->setRecording(true);
    // Fetched after the recording has started, because findChildren() returns a snapshot. The
    // isVisible() tests below leave out labels that exist but are not shown.
    const auto labels = field->findChildren<BrandLabel *>();
    const auto line = std::find_if(labels.begin(), labels.end(),
        [](BrandLabel *label) { return label->isVisible() && label->text() == u"Press your shortcut now"_qs; });
    QVERIFY(line != labels.end());
    QCOMPARE(accessibleName(*line), u"Press your shortcut now"_qs);
    const auto message = std::find_if(labels.begin(), labels.end(),
        [](BrandLabel *label) { return label->isVisible() && label->text() == Texts::recorderInstruction; });
    QVERIFY(message != labels.end());
    QCOMPARE(accessibleName(*message), Texts::recorderInstruction.toString());
    QCOMPARE(accessibleName(field->cancelButton()), u"Cancel"_qs);
    QVERIFY(field->cancelButton()->isVisible());
    field->setRecording(false);
}

// Widgets need a QApplication, which QTEST_MAIN creates before it runs the private slots in the
// order of their declaration.
QTEST_MAIN(TestShortcutRecorderField)
#include "tst_ShortcutRecorderField.moc"
