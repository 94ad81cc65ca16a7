#include "App/AppRouter.h"
#include "Features/About/LegalText.h"
#include "Features/Settings/SettingsSection.h"
#include "Models/DictationSession.h"
#include "Models/DictionaryEntry.h"
#include "Models/ModelContainer.h"
#include "Models/TavroSchema.h"
#include "support/AtspiTree.h"
#include "support/BackendDouble.h"
#include "support/DesktopAccount.h"
#include "support/FrontApplication.h"
#include "support/ProgramWindows.h"

#include <QDir>
#include <QMap>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <optional>

// Where the keyboard is, as a screen reader reads it from the real program: setup opens each step
// on that step's own control, never on "Skip for now"; a focused text field is the one element
// reported focused, under its own name (not a second, unnamed element around it); a list's
// current item is reported focused only while the list has the keyboard; and a confirmation is
// read inside the main window, holds the keyboard and goes with Escape. The character showcase and
// the legal reader hold the keyboard the same way, finishing setup leaves the keyboard on a
// control of the main window, and nothing a sheet covers is read on the screen while it shows.
// Nothing hidden (a closed list's items, a page not shown) is read as on the screen.
namespace {

using AtspiTree::Node;
using Nodes = std::vector<Node>;

QString describe(const Node *node)
{
    return node ? node->role + u" \""_qs + node->name + u'"' : u"nothing"_qs;
}

// Every element that says it has the keyboard focus.
QStringList focusedElements(const Nodes &nodes)
{
    QStringList focused;
    for (const Node &node : nodes) {
        if (node.has(ATSPI_STATE_FOCUSED))
            focused << describe(&node);
    }
    return focused;
}

// Waits until exactly one element is focused and it is `expected` ("role \"name\""); false, with
// what was focused in `seen`, when that does not come.
bool waitForOnlyFocus(qint64 pid, const QString &expected, QString &seen, int timeoutMs = 20000)
{
    return AtspiTree::waitFor(
        pid,
        [&](const Nodes &nodes) {
            const QStringList focused = focusedElements(nodes);
            seen = focused.isEmpty() ? u"nothing"_qs : focused.join(u", "_qs);
            return focused == QStringList { expected };
        },
        timeoutMs);
}

// Presses and lets go of the key with X keycode `keycode`.
void press(unsigned keycode)
{
    FrontApplication::sendKey(keycode, true);
    FrontApplication::sendKey(keycode, false);
}

// The names of the application's windows that hold an element `role` "name".
QStringList windowsHolding(qint64 pid, const QString &role, const QString &name)
{
    QStringList windows;
    const AtspiTree::Accessible app = AtspiTree::application(pid);
    if (!app)
        return windows;
    for (gint i = 0; i < atspi_accessible_get_child_count(app.get(), nullptr); ++i) {
        const AtspiTree::Accessible window(atspi_accessible_get_child_at_index(app.get(), i, nullptr));
        Nodes inside;
        AtspiTree::collect(window.get(), inside);
        if (AtspiTree::find(inside, role, name))
            windows << AtspiTree::take(atspi_accessible_get_name(window.get(), nullptr));
    }
    return windows;
}

// Waits for a control named `name` (of any role) on screen and presses it as a screen reader does.
bool pressWhenShowing(qint64 pid, const QString &name)
{
    return AtspiTree::waitFor(
        pid,
        [&name](const Nodes &nodes) {
            const Node *control = AtspiTree::showingNamed(nodes, name);
            return control && AtspiTree::act(*control);
        },
        20000);
}

// Gives the keyboard to the element `role` "name" (of any role when `role` is empty) as a screen
// reader does, once it shows; false when it does not show within 20 s.
bool giveKeyboard(qint64 pid, const QString &role, const QString &name)
{
    return AtspiTree::waitFor(
        pid,
        [&](const Nodes &nodes) {
            const Node *element
                = role.isEmpty() ? AtspiTree::showingNamed(nodes, name) : AtspiTree::showing(nodes, role, name);
            if (!element)
                return false;
            std::unique_ptr<AtspiComponent, AtspiTree::Unref> component(
                atspi_accessible_get_component_iface(element->object.get()));
            return component && atspi_component_grab_focus(component.get(), nullptr);
        },
        20000);
}

// Whether the element that has the keyboard lies inside the showing element `role` "name", and
// which element that is (in `seen`).
bool focusInside(qint64 pid, const QString &role, const QString &name, QString &seen)
{
    return AtspiTree::waitFor(
        pid,
        [&](const Nodes &nodes) {
            seen = focusedElements(nodes).join(u", "_qs);
            const Node *part = AtspiTree::showing(nodes, role, name);
            if (!part)
                return false;
            Nodes inside;
            AtspiTree::collect(part->object.get(), inside);
            return std::any_of(inside.begin(), inside.end(),
                [](const Node &node) { return node.has(ATSPI_STATE_FOCUSED) && node.has(ATSPI_STATE_SHOWING); });
        },
        5000);
}

// What of the window named `window` is on the screen to a screen reader while the dialog `sheet`
// shows, other than the sheet, what it holds and what holds it, each as "role \"name\"".
QStringList showingBeside(qint64 pid, const QString &window, const QString &sheet)
{
    QStringList beside;
    const AtspiTree::Accessible app = AtspiTree::application(pid);
    if (!app)
        return { u"no application"_qs };
    for (gint i = 0; i < atspi_accessible_get_child_count(app.get(), nullptr); ++i) {
        const AtspiTree::Accessible frame(atspi_accessible_get_child_at_index(app.get(), i, nullptr));
        // A sheet that is a window of its own is no window it covers.
        if (!frame || AtspiTree::take(atspi_accessible_get_name(frame.get(), nullptr)) != window
            || AtspiTree::take(atspi_accessible_get_role_name(frame.get(), nullptr)) == u"dialog")
            continue;
        Nodes inside;
        AtspiTree::collect(frame.get(), inside);
        // The sheet with what it holds, and what holds it up to the window.
        QSet<AtspiAccessible *> allowed;
        if (const Node *dialog = AtspiTree::showing(inside, u"dialog"_qs, sheet)) {
            Nodes held;
            AtspiTree::collect(dialog->object.get(), held);
            for (const Node &node : held)
                allowed.insert(node.object.get());
            allowed.insert(dialog->object.get());
            for (AtspiTree::Accessible up(atspi_accessible_get_parent(dialog->object.get(), nullptr));
                 up && up.get() != frame.get(); up.reset(atspi_accessible_get_parent(up.get(), nullptr)))
                allowed.insert(up.get());
        }
        for (const Node &node : inside) {
            if (!allowed.contains(node.object.get()) && node.has(ATSPI_STATE_SHOWING))
                beside << describe(&node);
        }
    }
    return beside;
}

constexpr unsigned tabKey = 23;
constexpr unsigned escapeKey = 9;
constexpr unsigned shiftKey = 50;
constexpr unsigned endKey = 115;
constexpr unsigned homeKey = 110;
constexpr unsigned pageDownKey = 117;
constexpr unsigned downKey = 116;
constexpr unsigned spaceKey = 65;
constexpr unsigned controlKey = 37;
constexpr unsigned commaKey = 59;
// Pressed in a way instead of a control's name: the settings window's shortcut, Ctrl+Comma.
const QString settingsWindowKeys = u"Ctrl+,"_qs;

// Presses `keycode` with `modifier` held.
void pressWith(unsigned modifier, unsigned keycode)
{
    FrontApplication::sendKey(modifier, true);
    press(keycode);
    FrontApplication::sendKey(modifier, false);
}

// Presses Tab `presses` times and then Shift+Tab as often, while the dialog `sheet` shows: where
// the keyboard went after the first press that took it out of the dialog; empty when it stayed.
QString keyboardLeaves(qint64 pid, const QString &sheet, int presses)
{
    QString seen;
    for (int i = 0; i < 2 * presses; ++i) {
        if (i == presses)
            FrontApplication::sendKey(shiftKey, true);
        press(tabKey);
        if (!focusInside(pid, u"dialog"_qs, sheet, seen)) {
            FrontApplication::sendKey(shiftKey, false);
            return u"after %1 Tab: focused: "_qs.arg(i + 1) + seen;
        }
    }
    FrontApplication::sendKey(shiftKey, false);
    return {};
}

// Goes the `way` a user goes in the program with process id `pid`: presses each control named in
// turn as a screen reader does, or opens the settings window from the main window with its keys.
bool walk(qint64 pid, const QStringList &way)
{
    for (const QString &step : way) {
        if (step != settingsWindowKeys) {
            if (!pressWhenShowing(pid, step))
                return false;
            continue;
        }
        // The main window has the keyboard first.
        if (!AtspiTree::waitFor(
                pid,
                [](const Nodes &nodes) {
                    const Node *focus = AtspiTree::focused(nodes);
                    return focus && focus->name == u"History";
                },
                20000))
            return false;
        pressWith(controlKey, commaKey);
        if (!AtspiTree::waitFor(
                pid, [pid](const Nodes &) { return !windowsHolding(pid, u"push button"_qs, u"General"_qs).isEmpty(); },
                10000))
            return false;
    }
    return true;
}

// Each element reported on the screen inside one that is not (an item of a closed list, a part of
// a page not shown), as "window: role \"name\" in role \"name\"".
void showingInsideHidden(AtspiAccessible *parent, const QString &where, QStringList &faults, int depth = 0)
{
    if (depth > 30)
        return;
    const QString parentName = AtspiTree::take(atspi_accessible_get_role_name(parent, nullptr)) + u" \""_qs
        + AtspiTree::take(atspi_accessible_get_name(parent, nullptr)) + u'"';
    std::unique_ptr<AtspiStateSet, AtspiTree::Unref> parentStates(atspi_accessible_get_state_set(parent));
    const bool parentShowing = parentStates && atspi_state_set_contains(parentStates.get(), ATSPI_STATE_SHOWING);
    for (gint i = 0, count = atspi_accessible_get_child_count(parent, nullptr); i < count; ++i) {
        const AtspiTree::Accessible child(atspi_accessible_get_child_at_index(parent, i, nullptr));
        if (!child)
            continue;
        std::unique_ptr<AtspiStateSet, AtspiTree::Unref> states(atspi_accessible_get_state_set(child.get()));
        if (!parentShowing && states && atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING))
            faults << where + u": "_qs + AtspiTree::take(atspi_accessible_get_role_name(child.get(), nullptr))
                    + u" \""_qs + AtspiTree::take(atspi_accessible_get_name(child.get(), nullptr)) + u"\" in "_qs
                    + parentName;
        showingInsideHidden(child.get(), where, faults, depth + 1);
    }
}

// What the program with process id `pid` reports on the screen inside something that is not, in
// any of its windows.
QStringList readAsShowingWhileHidden(qint64 pid)
{
    QStringList faults;
    const AtspiTree::Accessible app = AtspiTree::application(pid);
    for (gint i = 0, count = app ? atspi_accessible_get_child_count(app.get(), nullptr) : 0; i < count; ++i) {
        const AtspiTree::Accessible window(atspi_accessible_get_child_at_index(app.get(), i, nullptr));
        if (window)
            showingInsideHidden(
                window.get(), AtspiTree::take(atspi_accessible_get_name(window.get(), nullptr)), faults);
    }
    return faults;
}

// The showing control named `name` in the application's window named `window`, or null.
AtspiTree::Accessible showingIn(qint64 pid, const QString &window, const QString &name)
{
    const AtspiTree::Accessible app = AtspiTree::application(pid);
    for (gint i = 0, count = app ? atspi_accessible_get_child_count(app.get(), nullptr) : 0; i < count; ++i) {
        AtspiTree::Accessible frame(atspi_accessible_get_child_at_index(app.get(), i, nullptr));
        if (!frame || AtspiTree::take(atspi_accessible_get_name(frame.get(), nullptr)) != window)
            continue;
        Nodes inside;
        AtspiTree::collect(frame.get(), inside);
        for (Node &node : inside) {
            if (node.name == name && node.has(ATSPI_STATE_SHOWING) && node.role != u"label"_qs)
                return std::move(node.object);
        }
    }
    return nullptr;
}

// Presses the control named `name` in the window named `window` as a screen reader does, and
// waits for it to say it is the chosen one (a tab, a pane of the settings).
bool choose(qint64 pid, const QString &window, const QString &name)
{
    return AtspiTree::waitFor(
        pid,
        [&](const Nodes &) {
            AtspiTree::Accessible control = showingIn(pid, window, name);
            if (!control)
                return false;
            std::unique_ptr<AtspiStateSet, AtspiTree::Unref> states(atspi_accessible_get_state_set(control.get()));
            if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_SELECTED))
                return true;
            AtspiTree::act(Node { std::move(control), {}, {} });
            return false;
        },
        20000);
}

} // namespace

class TestFocusedElementDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(atspi_init() >= 0); }
    void oneControlHasTheKeyboard_data();
    void oneControlHasTheKeyboard();
    void aListsItemIsFocusedOnlyWhileTheListHasTheKeyboard_data();
    void aListsItemIsFocusedOnlyWhileTheListHasTheKeyboard();
    void theShowcaseHoldsTheKeyboard();
    void theLegalReaderIsReadFromTheKeyboardToItsLastLine();
    void finishingSetupLeavesTheKeyboardOnAControl();
    void thePrivacyPageTakesTheKeyboardAndGivesItBack_data();
    void thePrivacyPageTakesTheKeyboardAndGivesItBack();
    void nothingBehindASheetIsReadOrTakesTheKeyboard_data();
    void nothingBehindASheetIsReadOrTakesTheKeyboard();
    void nothingHiddenIsReadAsShowing();
    void everyWindowIsReadAsAWindowAndOpeningOneIsHeard();
    void recordingAShortcutInSetupHoldsTheKeyboard();
};

void TestFocusedElementDesktop::oneControlHasTheKeyboard_data()
{
    QTest::addColumn<int>("setupStep"); // the step setup opens on; -1: setup is finished
    QTest::addColumn<QStringList>("way"); // gone in turn
    QTest::addColumn<QString>("field"); // a text field then given the keyboard, as a screen reader does
    QTest::addColumn<QString>("focused"); // the one element focused, "role \"name\""
    QTest::newRow("the main window opens on its first control")
        << -1 << QStringList() << QString() << u"push button \"History\""_qs;
    // The dictionary's search, in its capsule: the field alone, not a second, unnamed element around it.
    QTest::newRow("a focused search field")
        << -1 << QStringList { u"Dictionary"_qs } << u"Search your words"_qs << u"text \"Search your words\""_qs;
    // Setup opens each step on that step's own control, never on "Skip for now".
    QTest::newRow("setup's welcome") << 0 << QStringList() << QString() << u"push button \"Get started\""_qs;
    // The test desktop grants the microphone and speech recognition: the step has no Allow to press.
    QTest::newRow("setup's microphone step, allowed")
        << 1 << QStringList() << QString() << u"push button \"Continue\""_qs;
    QTest::newRow("setup's test step") << 5 << QStringList() << QString() << u"text \"Test box\""_qs;
}

void TestFocusedElementDesktop::oneControlHasTheKeyboard()
{
    QFETCH(int, setupStep);
    QFETCH(QStringList, way);
    QFETCH(QString, field);
    QFETCH(QString, focused);
    FrontApplication::Program tavro;
    if (setupStep >= 0) {
        QVERIFY(tavro.writeSettings(
            u"{\"hasCompletedOnboarding\": false, \"onboardingLastStep\": %1}"_qs.arg(setupStep).toUtf8()));
        tavro.launch();
    } else {
        QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
    }
    const qint64 pid = tavro.process.processId();
    QVERIFY2(walk(pid, way), qPrintable(way.join(u", "_qs) + u"\n"_qs + tavro.logText().right(2000)));
    if (!field.isEmpty())
        QVERIFY2(giveKeyboard(pid, u"text"_qs, field), qPrintable(field));
    QString seen;
    QVERIFY2(waitForOnlyFocus(pid, focused, seen),
        qPrintable(u"focused: "_qs + seen + u"\n"_qs + tavro.logText().right(2000)));
}

void TestFocusedElementDesktop::aListsItemIsFocusedOnlyWhileTheListHasTheKeyboard_data()
{
    QTest::addColumn<QStringList>("buttons"); // pressed in turn to reach the list; none: the tray panel
    QTest::addColumn<QString>("field"); // where the keyboard starts; empty: where the panel puts it
    QTest::newRow("Home's recent sessions") << QStringList { u"History"_qs } << u"Search 3 sessions"_qs;
    QTest::newRow("History") << QStringList { u"History"_qs, u"All sessions"_qs } << u"Search history"_qs;
    QTest::newRow("Dictionary") << QStringList { u"Dictionary"_qs } << u"Search your words"_qs;
    QTest::newRow("the tray panel's voices") << QStringList() << QString();
}

// The keyboard walks into a list with Tab, stands on an item, and walks out with Tab: from then
// on the item is no longer reported focused beside the control that has the keyboard.
void TestFocusedElementDesktop::aListsItemIsFocusedOnlyWhileTheListHasTheKeyboard()
{
    QFETCH(QStringList, buttons);
    QFETCH(QString, field);
    FrontApplication::Program tavro;
    {
        const QString folder = tavro.home.dataHome() + u"/Tavro"_qs;
        QVERIFY(QDir().mkpath(folder));
        ModelContainer store(tavroSchema(), ModelConfiguration::onDisk(folder + u"/Tavro.store"_qs));
        ModelContext &context = store.mainContext();
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 3; ++i) {
            const QString text = u"Note %1 about the budget."_qs.arg(i + 1);
            context.insert(std::make_shared<DictationSession>(QUuid::createUuid(), now.addSecs(-600 * (i + 1)), text,
                text, std::nullopt, OutputMode::clean, std::nullopt, u"Mail"_qs, 1.0, std::nullopt, std::nullopt));
            context.insert(std::make_shared<DictionaryEntry>(
                QUuid::createUuid(), u"Word%1"_qs.arg(i + 1), std::nullopt, std::nullopt, now));
        }
        context.save();
    }
    QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();
    if (buttons.isEmpty())
        QVERIFY2(ProgramWindows::openTrayPanel(pid), qPrintable(tavro.logText().right(2000)));
    for (const QString &name : buttons) {
        QVERIFY2(AtspiTree::waitFor(
                     pid,
                     [&name](const Nodes &nodes) {
                         const Node *button = AtspiTree::showing(nodes, u"push button"_qs, name);
                         return button && AtspiTree::act(*button);
                     },
                     20000),
            qPrintable(name + u"\n"_qs + tavro.logText().right(2000)));
    }
    if (!field.isEmpty())
        QVERIFY2(giveKeyboard(pid, u"text"_qs, field), qPrintable(field));
    // Into the list: the list and its current item say they have the keyboard, nothing else does.
    QString seen;
    QString item;
    const auto inList = [&](const Nodes &nodes) {
        const QStringList focused = focusedElements(nodes);
        seen = focused.join(u", "_qs);
        if (focused.size() != 2 || !focused.at(0).startsWith(u"list "_qs)
            || !focused.at(1).startsWith(u"list item "_qs))
            return false;
        item = focused.at(1);
        return true;
    };
    bool entered = false;
    for (int presses = 0; presses < 25 && !entered; ++presses) {
        press(tabKey);
        entered = AtspiTree::waitFor(pid, inList, 1000);
    }
    QVERIFY2(entered, qPrintable(u"no list item took the keyboard; last focused: "_qs + seen));
    // On to the last item.
    const QString first = item;
    press(endKey);
    QVERIFY2(AtspiTree::waitFor(
                 pid, [&](const Nodes &nodes) { return inList(nodes) && item != first; }, 10000),
        qPrintable(u"focused: "_qs + seen));
    const QString left = item;
    // Out of it: one element has the keyboard, and it is not the list's item.
    press(tabKey);
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const Nodes &nodes) {
                     const QStringList focused = focusedElements(nodes);
                     seen = focused.join(u", "_qs);
                     return focused.size() == 1 && !focused.first().startsWith(u"list item"_qs);
                 },
                 10000),
        qPrintable(u"focused: "_qs + seen));
    // Back again, the keyboard stands on the item it left.
    FrontApplication::sendKey(shiftKey, true);
    press(tabKey);
    FrontApplication::sendKey(shiftKey, false);
    QVERIFY2(AtspiTree::waitFor(pid, inList, 10000), qPrintable(u"focused: "_qs + seen));
    QCOMPARE(item, left);
}

void TestFocusedElementDesktop::theShowcaseHoldsTheKeyboard()
{
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();
    QVERIFY(pressWhenShowing(pid, u"Collection"_qs));
    // A character not collected yet: its showcase has "Close" alone.
    QVERIFY(AtspiTree::waitFor(
        pid,
        [](const Nodes &nodes) {
            for (const Node &node : nodes) {
                if (node.role == u"push button" && node.name.contains(u", Locked, ") && node.has(ATSPI_STATE_SHOWING))
                    return AtspiTree::act(node);
            }
            return false;
        },
        20000));
    QString seen;
    QVERIFY2(waitForOnlyFocus(pid, u"push button \"Close\""_qs, seen, 10000), qPrintable(u"focused: "_qs + seen));
    // Neither Tab nor Shift+Tab takes the keyboard under the backdrop (the tab bar, the top bar).
    for (int presses = 0; presses < 4; ++presses) {
        if (presses == 2)
            FrontApplication::sendKey(shiftKey, true);
        press(tabKey);
        QVERIFY2(waitForOnlyFocus(pid, u"push button \"Close\""_qs, seen, 2000),
            qPrintable(u"after %1 Tab: focused: "_qs.arg(presses + 1) + seen));
    }
    FrontApplication::sendKey(shiftKey, false);
    press(escapeKey);
    QVERIFY(AtspiTree::waitFor(
        pid, [](const Nodes &nodes) { return !AtspiTree::showing(nodes, u"push button"_qs, u"Close"_qs); }, 10000));
}

void TestFocusedElementDesktop::theLegalReaderIsReadFromTheKeyboardToItsLastLine()
{
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();
    for (const QString &name : { u"Settings"_qs, u"General"_qs, u"Privacy Policy"_qs })
        QVERIFY2(pressWhenShowing(pid, name), qPrintable(name));
    // The reader opens with the keyboard on the document, read as one.
    QString seen;
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const Nodes &nodes) {
                     const QStringList focused = focusedElements(nodes);
                     seen = focused.join(u", "_qs);
                     return focused.size() == 1 && focused.first().startsWith(u"document"_qs)
                         && focused.first().endsWith(u"\"Privacy Policy\""_qs);
                 },
                 20000),
        qPrintable(u"focused: "_qs + seen));

    // Where the line under the title is, and whether the document's last line shows whole in
    // the document's pane.
    const QString dateLine = u"Last updated "_qs + LegalText::privacy().lastUpdated;
    const QString lastLine = LegalText::privacy().sections.last().paragraphs.last();
    struct Reading
    {
        int top = 0;
        bool atTheEnd = false;
    };
    const auto read = [&](const Nodes &nodes) {
        Reading reading;
        const auto document = std::find_if(nodes.begin(), nodes.end(), [](const Node &node) {
            return node.role.startsWith(u"document"_qs) && node.name == u"Privacy Policy"_qs
                && node.has(ATSPI_STATE_SHOWING);
        });
        const Node *pane = document == nodes.end() ? nullptr : &*document;
        const Node *date = AtspiTree::find(nodes, u"label"_qs, dateLine);
        const Node *last = AtspiTree::find(nodes, u"label"_qs, lastLine);
        if (!pane || !date || !last)
            return std::optional<Reading>();
        reading.top = AtspiTree::extents(*date).top();
        reading.atTheEnd = AtspiTree::extents(*pane).contains(AtspiTree::extents(*last));
        return std::optional(reading);
    };
    std::optional<Reading> start;
    QVERIFY(AtspiTree::waitFor(
        pid, [&](const Nodes &nodes) { return (start = read(nodes)).has_value(); }, 10000));
    QVERIFY(!start->atTheEnd);
    // Each key moves the document on, and none reaches its end before End does.
    int top = start->top;
    for (const unsigned key : { pageDownKey, downKey, spaceKey }) {
        press(key);
        std::optional<Reading> now;
        QVERIFY2(AtspiTree::waitFor(
                     pid, [&](const Nodes &nodes) { return (now = read(nodes)) && now->top < top; }, 5000),
            qPrintable(u"key %1 left the document at %2"_qs.arg(key).arg(top)));
        QVERIFY(!now->atTheEnd);
        top = now->top;
    }
    press(endKey);
    QVERIFY2(AtspiTree::waitFor(
                 pid, [&](const Nodes &nodes) { return read(nodes) && read(nodes)->atTheEnd; }, 5000),
        "End did not bring the last line into view");
    // What scrolled out of view is not reported on screen, what came into it is.
    {
        const Nodes nodes = AtspiTree::tree(pid);
        const Node *date = AtspiTree::find(nodes, u"label"_qs, dateLine);
        const Node *last = AtspiTree::find(nodes, u"label"_qs, lastLine);
        QVERIFY(date && last);
        QVERIFY2(!date->has(ATSPI_STATE_SHOWING), qPrintable(dateLine));
        QVERIFY2(last->has(ATSPI_STATE_SHOWING), qPrintable(lastLine));
    }

    // With the keyboard on Done (Shift+Tab from the document), Ctrl+Home and Ctrl+End move the
    // document, and Done stays where it is.
    pressWith(shiftKey, tabKey);
    QVERIFY2(waitForOnlyFocus(pid, u"push button \"Done\""_qs, seen, 5000), qPrintable(u"focused: "_qs + seen));
    pressWith(controlKey, homeKey);
    QVERIFY(AtspiTree::waitFor(
        pid, [&](const Nodes &nodes) { return read(nodes) && read(nodes)->top == start->top; }, 5000));
    pressWith(controlKey, endKey);
    QVERIFY(AtspiTree::waitFor(
        pid, [&](const Nodes &nodes) { return read(nodes) && read(nodes)->atTheEnd; }, 5000));
    QVERIFY(AtspiTree::waitFor(
        pid, [&](const Nodes &nodes) { return AtspiTree::showing(nodes, u"dialog"_qs, u"Privacy Policy"_qs); }, 1000));
}

void TestFocusedElementDesktop::finishingSetupLeavesTheKeyboardOnAControl()
{
    FrontApplication::Program tavro;
    QVERIFY(tavro.writeSettings(u"{\"hasCompletedOnboarding\": false, \"onboardingLastStep\": 0}"_qs.toUtf8()));
    tavro.launch();
    const qint64 pid = tavro.process.processId();
    QVERIFY(pressWhenShowing(pid, u"Skip for now"_qs));
    // The main window's screen, with one of its controls holding the keyboard.
    QString seen;
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const Nodes &nodes) {
                     const QStringList focused = focusedElements(nodes);
                     seen = focused.isEmpty() ? u"nothing"_qs : focused.join(u", "_qs);
                     return AtspiTree::showing(nodes, u"push button"_qs, u"Collection"_qs) && focused.size() == 1
                         && !focused.first().startsWith(u"frame"_qs) && !focused.first().startsWith(u"filler"_qs);
                 },
                 20000),
        qPrintable(u"focused: "_qs + seen + u"\n"_qs + tavro.logText().right(2000)));
}

void TestFocusedElementDesktop::thePrivacyPageTakesTheKeyboardAndGivesItBack_data()
{
    QTest::addColumn<QStringList>("way"); // gone in turn to reach the control that opens the page
    QTest::addColumn<QString>("opener");
    // The consent banner asks only where the counts can go: in a build with an account service,
    // here signed in.
    QTest::addColumn<bool>("accountService");
    QTest::newRow("the main window's settings")
        << QStringList { u"Settings"_qs, u"Privacy & history"_qs } << u"How Tavro handles your data"_qs << false;
    QTest::newRow("the settings window") << QStringList { settingsWindowKeys, u"Privacy & history"_qs }
                                         << u"How Tavro handles your data"_qs << false;
    QTest::newRow("the banner's link") << QStringList() << u"What's sent?"_qs << true;
}

// Opened from the keyboard, in either window, the privacy page has it on its own first control,
// its way back to the settings; Escape gives it back to the control that opened the page, the
// settings come back as they were.
void TestFocusedElementDesktop::thePrivacyPageTakesTheKeyboardAndGivesItBack()
{
    QFETCH(QStringList, way);
    QFETCH(QString, opener);
    QFETCH(bool, accountService);
    BackendDouble backend;
    QVERIFY(backend.port() != 0);
    DesktopAccount account(backend, u"ada@example.com"_qs);
    FrontApplication::Program tavro;
    QProcessEnvironment environment;
    if (accountService) {
        QVERIFY(account.signIn(tavro));
        environment = account.environment();
    }
    QVERIFY2(tavro.start(environment), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();
    QVERIFY2(walk(pid, way), qPrintable(way.join(u", "_qs) + u"\n"_qs + tavro.logText().right(2000)));
    QVERIFY2(giveKeyboard(pid, QString(), opener), qPrintable(opener));
    QString seen;
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const Nodes &nodes) {
                     const Node *focus = AtspiTree::focused(nodes);
                     seen = describe(focus);
                     return focus && focus->name == opener;
                 },
                 10000),
        qPrintable(u"focused: "_qs + seen));
    press(spaceKey);
    // The page's first control is its way back to the settings.
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const Nodes &nodes) {
                     const QStringList focused = focusedElements(nodes);
                     seen = focused.isEmpty() ? u"nothing"_qs : focused.join(u", "_qs);
                     const Node *focus = AtspiTree::focused(nodes);
                     return focused.size() == 1 && focus->name == u"Back to Settings"
                         && AtspiTree::showingNamed(nodes, u"Terms of Use"_qs);
                 },
                 10000),
        qPrintable(u"focused: "_qs + seen));
    press(escapeKey);
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const Nodes &nodes) {
                     const QStringList focused = focusedElements(nodes);
                     seen = focused.isEmpty() ? u"nothing"_qs : focused.join(u", "_qs);
                     return focused.size() == 1 && AtspiTree::focused(nodes)->name == opener
                         && AtspiTree::focused(nodes)->has(ATSPI_STATE_SHOWING)
                         && !AtspiTree::showingNamed(nodes, u"Terms of Use"_qs);
                 },
                 10000),
        qPrintable(u"focused: "_qs + seen));
}

void TestFocusedElementDesktop::nothingBehindASheetIsReadOrTakesTheKeyboard_data()
{
    QTest::addColumn<QStringList>("way"); // gone in turn; its last step opens the sheet
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("window"); // the window the sheet covers
    QTest::addColumn<bool>("inside"); // read inside that window, not as a window of its own
    // Read on the screen before the sheet opens and after Escape closes it; none: the sheet is
    // there from the launch on, and stays.
    QTest::addColumn<QStringList>("behind");
    QTest::addColumn<QStringList>("buttons"); // some of the sheet's own
    // The one element focused as the sheet opens; empty: any of the sheet's own.
    QTest::addColumn<QString>("focused");
    QTest::addColumn<bool>("accountService"); // a build with an account service, signed out
    const QString main = u"Tavro"_qs;
    QTest::newRow("Add Word") << QStringList { u"Dictionary"_qs, u"Add Your First Word"_qs } << u"Add a word"_qs << main
                              << true
                              << QStringList { u"Search your words"_qs, u"Add Your First Word"_qs, u"History"_qs }
                              << QStringList() << QString() << false;
    QTest::newRow("the voice editor's icons")
        << QStringList { u"Voices"_qs, u"New Voice"_qs, u"Change icon"_qs } << u"Choose icon"_qs << main << true
        << QStringList { u"Change icon"_qs, u"History"_qs } << QStringList() << QString() << false;
    // Signed out where there is an account to sign in to, the launch asks for the sign-in: its
    // sheet is a window of its own over the main window.
    QTest::newRow("sign-in") << QStringList() << u"Tavro"_qs << main << false << QStringList() << QStringList()
                             << QString() << true;
    // The keyboard is on Cancel, and Escape answers no.
    QTest::newRow("a confirmation") << QStringList { u"Settings"_qs, u"Privacy & history"_qs, u"Clear history"_qs }
                                    << u"Clear all history?"_qs << main << true
                                    << QStringList { u"Clear history"_qs, u"History"_qs }
                                    << QStringList { u"Cancel"_qs, u"Clear History"_qs } << u"push button \"Cancel\""_qs
                                    << false;
    QTest::newRow("the legal reader") << QStringList { u"Settings"_qs, u"General"_qs, u"Terms of Use"_qs }
                                      << u"Terms of Use"_qs << main << true
                                      << QStringList { u"General"_qs, u"History"_qs } << QStringList { u"Done"_qs }
                                      << QString() << false;
    QTest::newRow("the legal reader of the settings window")
        << QStringList { settingsWindowKeys, u"General"_qs, u"Terms of Use"_qs } << u"Terms of Use"_qs << u"Settings"_qs
        << true << QStringList { u"General"_qs, u"Shortcuts"_qs } << QStringList { u"Done"_qs } << QString() << false;
}

// While a sheet shows, what it covers is not on the screen to a screen reader, which reads the
// sheet alone, inside the window it was opened from, and the keyboard goes round the sheet's own
// controls; Escape closes it, and the screen behind is read again.
void TestFocusedElementDesktop::nothingBehindASheetIsReadOrTakesTheKeyboard()
{
    QFETCH(QStringList, way);
    QFETCH(QString, sheet);
    QFETCH(QString, window);
    QFETCH(bool, inside);
    QFETCH(QStringList, behind);
    QFETCH(QStringList, buttons);
    QFETCH(QString, focused);
    QFETCH(bool, accountService);
    BackendDouble backend;
    QVERIFY(backend.port() != 0);
    DesktopAccount account(backend, u"ada@example.com"_qs);
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(accountService ? account.environment() : QProcessEnvironment()), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();
    const auto behindShowing = [&behind](const Nodes &nodes) {
        QStringList showing;
        for (const QString &name : behind) {
            if (AtspiTree::showingNamed(nodes, name))
                showing << name;
        }
        return showing;
    };
    QStringList seen;
    if (!way.isEmpty()) {
        QVERIFY2(walk(pid, way.mid(0, way.size() - 1)), qPrintable(tavro.logText().right(2000)));
        QVERIFY2(AtspiTree::waitFor(
                     pid, [&](const Nodes &nodes) { return (seen = behindShowing(nodes)) == behind; }, 20000),
            qPrintable(u"on the screen before the sheet: "_qs + seen.join(u", "_qs)));
        QVERIFY2(walk(pid, way.mid(way.size() - 1)), qPrintable(way.last()));
    }
    QVERIFY2(
        AtspiTree::waitFor(
            pid, [&](const Nodes &nodes) { return AtspiTree::showing(nodes, u"dialog"_qs, sheet) != nullptr; }, 20000),
        qPrintable(sheet + u"\n"_qs + tavro.logText().right(2000)));
    if (inside)
        QCOMPARE(windowsHolding(pid, u"dialog"_qs, sheet), QStringList { window });
    for (const QString &button : std::as_const(buttons))
        QVERIFY2(AtspiTree::showing(AtspiTree::tree(pid), u"push button"_qs, button), qPrintable(button));

    QStringList beside;
    QVERIFY2(AtspiTree::waitFor(
                 pid, [&](const Nodes &) { return (beside = showingBeside(pid, window, sheet)).isEmpty(); }, 5000),
        qPrintable(u"on the screen behind the sheet: "_qs + beside.join(u", "_qs)));
    QString keyboard;
    if (focused.isEmpty())
        QVERIFY2(focusInside(pid, u"dialog"_qs, sheet, keyboard), qPrintable(u"focused: "_qs + keyboard));
    else
        QVERIFY2(waitForOnlyFocus(pid, focused, keyboard, 10000), qPrintable(u"focused: "_qs + keyboard));
    const QString left = keyboardLeaves(pid, sheet, 4);
    QVERIFY2(left.isEmpty(), qPrintable(left));
    QVERIFY2((beside = showingBeside(pid, window, sheet)).isEmpty(),
        qPrintable(u"on the screen behind the sheet: "_qs + beside.join(u", "_qs)));
    if (behind.isEmpty())
        return;

    press(escapeKey);
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const Nodes &nodes) {
                     return !AtspiTree::showing(nodes, u"dialog"_qs, sheet) && (seen = behindShowing(nodes)) == behind;
                 },
                 10000),
        qPrintable(u"on the screen after the sheet: "_qs + seen.join(u", "_qs)));
}

// On every tab and pane of the main window and of the settings window, a screen reader finds
// nothing on the screen inside what is not: no item of a drop-down list that is closed, no part of
// a page that does not show. Opened, the list's items are on the screen; closed again, they are not.
void TestFocusedElementDesktop::nothingHiddenIsReadAsShowing()
{
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();
    QStringList faults;
    const auto look = [&](const QString &screen) {
        for (const QString &fault : readAsShowingWhileHidden(pid))
            faults << screen + u" — "_qs + fault;
    };
    const QString main = u"Tavro"_qs;
    for (const AppRouter::Tab tab : allCases<AppRouter::Tab>()) {
        QVERIFY2(choose(pid, main, rawValue(tab)), qPrintable(rawValue(tab)));
        look(rawValue(tab));
    }
    QVERIFY(choose(pid, main, rawValue(AppRouter::Tab::settings)));
    for (const SettingsSection section : allCases<SettingsSection>()) {
        // Without an account service, no pane of the account is offered.
        if (section == SettingsSection::account)
            continue;
        QVERIFY2(choose(pid, main, SettingsSections::title(section)), qPrintable(SettingsSections::title(section)));
        look(u"Settings, "_qs + SettingsSections::title(section));
    }
    QVERIFY2(walk(pid, { settingsWindowKeys }), qPrintable(tavro.logText().right(2000)));
    const QString settings = u"Settings"_qs;
    for (const SettingsSection section : allCases<SettingsSection>()) {
        if (section == SettingsSection::account)
            continue;
        QVERIFY2(choose(pid, settings, SettingsSections::title(section)), qPrintable(SettingsSections::title(section)));
        look(u"the settings window, "_qs + SettingsSections::title(section));
    }
    faults.removeDuplicates();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));

    // The privacy pane's list, opened: its choices are on the screen, and once it closes, not.
    QVERIFY(choose(pid, settings, SettingsSections::title(SettingsSection::privacy)));
    const QString choice = u"30 days"_qs;
    QVERIFY(AtspiTree::waitFor(
        pid,
        [&](const Nodes &) {
            AtspiTree::Accessible list = showingIn(pid, settings, u"Keep history for"_qs);
            return list && AtspiTree::act(Node { std::move(list), {}, {} });
        },
        10000));
    QVERIFY2(AtspiTree::waitFor(
                 pid, [&](const Nodes &nodes) { return AtspiTree::showing(nodes, u"list item"_qs, choice); }, 10000),
        "the open list's choices are not on the screen");
    press(escapeKey);
    QVERIFY2(AtspiTree::waitFor(
                 pid, [&](const Nodes &nodes) { return !AtspiTree::showingNamed(nodes, choice); }, 10000),
        "the closed list's choices are on the screen");
    QVERIFY2((faults = readAsShowingWhileHidden(pid)).isEmpty(), qPrintable(faults.join(u'\n')));
}

// Each of the program's windows is a window to a screen reader, with the role of its kind: the main
// window and the settings window frames, the overlays windows that never take the keyboard. The
// settings window, opened with its keys, is heard opening as a window comes to the front.
void TestFocusedElementDesktop::everyWindowIsReadAsAWindowAndOpeningOneIsHeard()
{
    // Listening from before the launch, the program is told at once that its windows are heard.
    AtspiTree::EventLog activated("window:activate");
    QVERIFY(activated.registered());
    FrontApplication::Program tavro;
    QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();
    QVERIFY2(walk(pid, { settingsWindowKeys }), qPrintable(tavro.logText().right(2000)));
    const QStringList windowRoles { u"frame"_qs, u"dialog"_qs, u"window"_qs };
    QVERIFY2(QTest::qWaitFor([&] { return activated.heardFrom(windowRoles, u"Settings"_qs); }, 10000),
        qPrintable(u"heard activated: "_qs + [&] {
            QStringList heard;
            for (const AtspiTree::EventLog::Event &event : activated.events())
                heard << event.role + u" \""_qs + event.name + u'"';
            return heard.join(u", "_qs);
        }()));

    QMap<QString, QString> roles;
    QStringList focusable;
    const AtspiTree::Accessible app = AtspiTree::application(pid);
    QVERIFY(app);
    for (gint i = 0, count = atspi_accessible_get_child_count(app.get(), nullptr); i < count; ++i) {
        const AtspiTree::Accessible window(atspi_accessible_get_child_at_index(app.get(), i, nullptr));
        QVERIFY(window);
        const QString name = AtspiTree::take(atspi_accessible_get_name(window.get(), nullptr));
        roles.insert(name, AtspiTree::take(atspi_accessible_get_role_name(window.get(), nullptr)));
        std::unique_ptr<AtspiStateSet, AtspiTree::Unref> states(atspi_accessible_get_state_set(window.get()));
        if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSABLE))
            focusable << name;
    }
    QCOMPARE(roles.value(u"Tavro"_qs), u"frame"_qs);
    QCOMPARE(roles.value(u"Settings"_qs), u"frame"_qs);
    QCOMPARE(roles.value(u"Dictation overlay"_qs), u"frame"_qs);
    for (auto window = roles.cbegin(); window != roles.cend(); ++window)
        QVERIFY2(windowRoles.contains(*window), qPrintable(*window + u" \""_qs + window.key() + u'"'));
    QVERIFY2(!focusable.contains(u"Dictation overlay"_qs), qPrintable(focusable.join(u", "_qs)));
}

// Setup's shortcut step, recording a shortcut of the user's own: the recorder has the keyboard,
// read by what it asks for; the card says the shortcut isn't active with "Activate" beside it, and
// Continue waits. Escape gives the recording up: the keyboard goes back to the chip that started
// it, and the shortcut is active again.
void TestFocusedElementDesktop::recordingAShortcutInSetupHoldsTheKeyboard()
{
    FrontApplication::Program tavro;
    QVERIFY(tavro.writeSettings(R"({"hasCompletedOnboarding": false, "onboardingLastStep": 3})"));
    tavro.launch();
    const qint64 pid = tavro.process.processId();
    const auto custom = [](const Nodes &nodes) -> const Node * {
        for (const Node &node : nodes) {
            if (node.role == u"push button"_qs && node.name.startsWith(u"Custom"_qs) && node.has(ATSPI_STATE_SHOWING))
                return &node;
        }
        return nullptr;
    };
    const auto continueEnabled = [](const Nodes &nodes) {
        const Node *button = AtspiTree::showing(nodes, u"push button"_qs, u"Continue"_qs);
        return button && button->has(ATSPI_STATE_ENABLED);
    };
    // The shortcut is active as the step opens.
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const Nodes &nodes) {
                     return AtspiTree::showingNamed(nodes, u"Shortcut is active"_qs) && continueEnabled(nodes)
                         && custom(nodes);
                 },
                 20000),
        qPrintable(tavro.logText().right(2000)));
    QVERIFY(AtspiTree::act(*custom(AtspiTree::tree(pid))));
    QString seen;
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const Nodes &nodes) {
                     const QStringList focused = focusedElements(nodes);
                     seen = focused.join(u", "_qs);
                     return focused.size() == 1 && focused.first().endsWith(u" \"Press your shortcut now\""_qs)
                         && AtspiTree::showingNamed(nodes, u"Shortcut isn't active yet"_qs)
                         && AtspiTree::showing(nodes, u"push button"_qs, u"Activate"_qs) && !continueEnabled(nodes);
                 },
                 10000),
        qPrintable(u"focused: "_qs + seen));
    press(escapeKey);
    QVERIFY2(AtspiTree::waitFor(
                 pid,
                 [&](const Nodes &nodes) {
                     const Node *focus = AtspiTree::focused(nodes);
                     seen = describe(focus);
                     return focus && focus == custom(nodes) && AtspiTree::showingNamed(nodes, u"Shortcut is active"_qs)
                         && !AtspiTree::showing(nodes, u"push button"_qs, u"Activate"_qs) && continueEnabled(nodes);
                 },
                 10000),
        qPrintable(u"focused: "_qs + seen));
}

QTEST_MAIN(TestFocusedElementDesktop)
#include "tst_FocusedElement_desktop.moc"
