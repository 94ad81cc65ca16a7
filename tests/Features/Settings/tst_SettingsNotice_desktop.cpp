#include "App/DictationFlow.h"
#include "support/AtspiTree.h"
#include "support/FrontApplication.h"
#include "support/ProgramUse.h"
#include "support/StoreSql.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <optional>

// The real program whose store refuses to clear the history (as a full disk does), cleared from the
// settings window by a keyboard user while the main window is minimised with a loss of the last run
// waiting in it: the failure is told in the settings window, where the user asked for it, at once,
// not in the main window; a screen reader hears it come as a notification; one Tab from where the
// keyboard was reaches its Dismiss. Covered by another window, and while the keyboard is on its
// Dismiss, it stays past its time; Dismiss takes it down and gives the keyboard back to the
// button that cleared; the history is still there. In the main window, the loss's Open Folder with
// no file manager on the desktop says that the folder could not be opened.
class TestSettingsNoticeDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(atspi_init() >= 0); }
    void aFailedClearIsToldInTheSettingsWindow();
};

namespace {

using AtspiTree::Node;
using Nodes = std::vector<Node>;

constexpr unsigned kTabKey = 23;
constexpr unsigned kSpaceKey = 65;
constexpr unsigned kControlKey = 37;
constexpr unsigned kCommaKey = 59;
const QString kFailed = u"Couldn't clear history: database or disk is full"_qs;

// A notice's time on the screen; what is still there after more has stayed.
constexpr int kNoticeMs = 4000;

// What xdotool prints for `arguments`; nothing when it fails.
std::optional<QString> xdotool(const QStringList &arguments)
{
    QProcess run;
    run.start(u"xdotool"_qs, arguments);
    if (!run.waitForFinished(10000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
}

// The first window of process `pid` titled `title`, as xdotool names it.
QString windowOf(qint64 pid, const QString &title)
{
    return xdotool({ u"search"_qs, u"--pid"_qs, QString::number(pid), u"--name"_qs, u"^"_qs + title + u"$"_qs })
        .value_or(QString())
        .section(u'\n', 0, 0);
}

void press(unsigned keycode)
{
    FrontApplication::sendKey(keycode, true);
    FrontApplication::sendKey(keycode, false);
}

// What the program's window named `title` holds, as a screen reader reads it.
Nodes windowTree(qint64 pid, const QString &title)
{
    Nodes nodes;
    const AtspiTree::Accessible app = AtspiTree::application(pid);
    const gint count = app ? atspi_accessible_get_child_count(app.get(), nullptr) : 0;
    for (gint i = 0; i < count; ++i) {
        const AtspiTree::Accessible window(atspi_accessible_get_child_at_index(app.get(), i, nullptr));
        if (window && AtspiTree::take(atspi_accessible_get_name(window.get(), nullptr)) == title)
            AtspiTree::collect(window.get(), nodes);
    }
    return nodes;
}

// Waits until the element that has the keyboard in the settings window is named `name`.
bool focusedInSettings(qint64 pid, const QString &name, QString &seen)
{
    return QTest::qWaitFor(
        [&] {
            const Nodes nodes = windowTree(pid, u"Settings"_qs);
            const Node *focus = AtspiTree::focused(nodes);
            seen = focus ? focus->role + u" "_qs + focus->name : QString();
            return focus && focus->name == name;
        },
        20000);
}

} // namespace

void TestSettingsNoticeDesktop::aFailedClearIsToldInTheSettingsWindow()
{
    FrontApplication::Program tavro;
    ProgramUse::ProgramStore store(tavro);
    QVERIFY(store.keepSessions(3));
    const QString path = tavro.home.dataHome() + u"/Tavro/Tavro.store"_qs;
    const QByteArray table = storedName(u"DictationSession").toUtf8();
    QCOMPARE(runOnStore(path,
                 "CREATE TRIGGER refuseClear BEFORE DELETE ON " + table
                     + " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"),
        QString());
    AtspiTree::EventLog shown("object:state-changed:showing");
    QVERIFY(shown.registered());
    // A recording of the last run it cannot read: a loss waits in the main window until dismissed.
    const QString folder = tavro.home.dataHome() + u"/Tavro"_qs;
    QVERIFY(QDir().mkpath(folder));
    QFile kept(folder + u'/' + QString::fromLatin1(DictationFlow::keptRecordingPrefix) + u"unreadable"_qs
        + QString::fromLatin1(DictationFlow::keptRecordingSuffix));
    QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("not a recording") > 0);
    kept.close();
    QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
    const qint64 pid = tavro.process.processId();

    // The settings window, opened from the main window with its keys; then the main window goes
    // down to the taskbar.
    QVERIFY(AtspiTree::waitFor(
        pid,
        [](const Nodes &nodes) {
            const Node *focus = AtspiTree::focused(nodes);
            return focus && focus->name == u"History";
        },
        20000));
    FrontApplication::sendKey(kControlKey, true);
    press(kCommaKey);
    FrontApplication::sendKey(kControlKey, false);
    QVERIFY(QTest::qWaitFor(
        [pid] { return AtspiTree::showing(windowTree(pid, u"Settings"_qs), u"push button"_qs, u"General"_qs); },
        20000));
    QProcess minimise;
    minimise.start(u"xdotool"_qs,
        { u"search"_qs, u"--pid"_qs, QString::number(pid), u"--name"_qs, u"^Tavro$"_qs, u"windowminimize"_qs });
    QVERIFY(minimise.waitForFinished(10000) && minimise.exitCode() == 0);

    // Privacy & history, then the keyboard on "Clear history", which Space presses; the
    // confirmation's own button confirms.
    QVERIFY(AtspiTree::waitFor(
        pid,
        [](const Nodes &nodes) {
            const Node *row = AtspiTree::showingNamed(nodes, u"Privacy & history"_qs);
            return row && AtspiTree::act(*row);
        },
        20000));
    QVERIFY(QTest::qWaitFor(
        [pid] {
            const Nodes nodes = windowTree(pid, u"Settings"_qs);
            const Node *clear = AtspiTree::showing(nodes, u"push button"_qs, u"Clear history"_qs);
            if (!clear)
                return false;
            std::unique_ptr<AtspiComponent, AtspiTree::Unref> component(
                atspi_accessible_get_component_iface(clear->object.get()));
            return component && atspi_component_grab_focus(component.get(), nullptr);
        },
        20000));
    QString seen;
    QVERIFY2(focusedInSettings(pid, u"Clear history"_qs, seen), qPrintable(seen));
    press(kSpaceKey);
    QVERIFY(AtspiTree::waitFor(
        pid,
        [](const Nodes &nodes) {
            const Node *confirm = AtspiTree::showing(nodes, u"push button"_qs, u"Clear History"_qs);
            return confirm && AtspiTree::act(*confirm);
        },
        20000));

    // Told in the settings window, not in the main window.
    QVERIFY2(
        QTest::qWaitFor(
            [pid] { return AtspiTree::showing(windowTree(pid, u"Settings"_qs), u"notification"_qs, kFailed); }, 20000),
        qPrintable(tavro.logText().right(3000)));
    QVERIFY(!AtspiTree::showing(windowTree(pid, u"Tavro"_qs), u"notification"_qs, kFailed));
    QTRY_VERIFY(std::any_of(shown.events().begin(), shown.events().end(), [](const AtspiTree::EventLog::Event &event) {
        return event.role == u"notification"_qs && event.name == kFailed && event.detail == 1;
    }));

    // One Tab from the button that cleared reaches its Dismiss.
    QVERIFY2(focusedInSettings(pid, u"Clear history"_qs, seen), qPrintable(seen));
    press(kTabKey);
    QVERIFY2(focusedInSettings(pid, u"Dismiss"_qs, seen), qPrintable(seen));

    // Another application's window over the notice, in front: the notice, unseen, is still there
    // past its time.
    QPoint at;
    {
        const Nodes nodes = windowTree(pid, u"Settings"_qs);
        const Node *notice = AtspiTree::showing(nodes, u"notification"_qs, kFailed);
        QVERIFY(notice);
        std::unique_ptr<AtspiComponent, AtspiTree::Unref> component(
            atspi_accessible_get_component_iface(notice->object.get()));
        AtspiRect *bounds
            = component ? atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, nullptr) : nullptr;
        QVERIFY(bounds);
        at = QPoint(bounds->x, bounds->y);
        g_free(bounds);
    }
    {
        FrontApplication::Window other;
        QVERIFY(other.start());
        const QString otherWindow = windowOf(other.pid(), u"Road target"_qs);
        QVERIFY(!otherWindow.isEmpty());
        QVERIFY(
            xdotool({ u"windowmove"_qs, otherWindow, QString::number(at.x()), QString::number(at.y()) }).has_value());
        QVERIFY(other.activate());
        QTest::qWait(kNoticeMs + 2000);
        QVERIFY(AtspiTree::showing(windowTree(pid, u"Settings"_qs), u"notification"_qs, kFailed));
    }

    // The other application gone, the settings window is in front again with the keyboard on its
    // Dismiss: it stays while the keyboard is there.
    QVERIFY2(focusedInSettings(pid, u"Dismiss"_qs, seen), qPrintable(seen));
    QTest::qWait(kNoticeMs + 1000);
    QVERIFY(AtspiTree::showing(windowTree(pid, u"Settings"_qs), u"notification"_qs, kFailed));

    // Space takes it down, and the keyboard is back on the button that cleared.
    press(kSpaceKey);
    QVERIFY(QTest::qWaitFor(
        [pid] { return !AtspiTree::showing(windowTree(pid, u"Settings"_qs), u"notification"_qs, kFailed); }, 20000));
    QVERIFY2(focusedInSettings(pid, u"Clear history"_qs, seen), qPrintable(seen));
    QCOMPARE(store.sessions(), 3);

    // The loss still waits in the main window; its Open Folder, with no file manager on this
    // desktop, says so there.
    QVERIFY(FrontApplication::activateMainWindow(pid));
    QVERIFY(AtspiTree::waitFor(
        pid, [pid](const Nodes &) { return AtspiTree::pressShowing(pid, u"Open Folder"_qs); }, 20000));
    QVERIFY2(QTest::qWaitFor(
                 [pid] {
                     for (const Node &node : windowTree(pid, u"Tavro"_qs)) {
                         if (node.role == u"notification"_qs && node.name.contains(u"Couldn't open the folder"_qs))
                             return true;
                     }
                     return false;
                 },
                 20000),
        qPrintable(tavro.logText().right(3000)));
}

int main(int argc, char *argv[])
{
    TestSettingsNoticeDesktop test;
    return FrontApplication::main(argc, argv, test);
}
#include "tst_SettingsNotice_desktop.moc"
