#include "App/AppRouter.h"
#include "Features/MenuBar/MenuBarItem.h"
#include "Features/MenuBar/MenuBarPanel.h"
#include "Models/DefaultPersonas.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"
#include "Utilities/PillButton.h"
#include "support/AppStateRig.h"
#include "support/AtspiTree.h"
#include "support/ChildWindow.h"
#include "support/FrontApplication.h"
#include "support/ProgramWindows.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// On the test desktop (Xvfb, openbox and trayer's XEmbed tray): the icon is embedded, a click
// on it opens the panel beside it, "Open Tavro" brings back a main window that sat off screen,
// and a screen reader reads the panel while it is open, the popup the tray opens: in this
// executable started with "--panel-window", and in the running program.
namespace {

using namespace AtspiTree;

constexpr const char *kWindowArgument = "--panel-window";

struct Scene
{
    AppStateRig app;
    AppState *state = nullptr;
    AppRouter router;

    Scene()
    {
        state = &app.make();
        ModelContext &context = app.openStore();
        for (const std::shared_ptr<Persona> &voice : DefaultPersonas::all(app.clock))
            context.insert(voice);
        context.save();
        state->chooseVoice(
            context
                .fetch<Persona>(FetchDescriptor<Persona> { .sortBy = { SortDescriptor<Persona>(&Persona::sortOrder) } })
                .first());
    }
};

int showPanel(int argc, char *argv[])
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication application(argc, argv);
    Scene scene;
    // Opened as the tray opens it: a popup.
    MenuBarItem item(*scene.state, [&scene] {
        return new MenuBarPanel(
            *scene.state, scene.router, scene.app.clock, [] {}, [] {});
    });
    item.togglePanel();
    if (!item.panel() || !item.panel()->isVisible() || item.panel()->windowType() != Qt::Popup)
        return 1;
    ChildWindow::sayReady();
    return application.exec();
}

void click(QPoint global)
{
    Display *display = XOpenDisplay(nullptr);
    XTestFakeMotionEvent(display, -1, global.x(), global.y(), 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XFlush(display);
    XCloseDisplay(display);
}

} // namespace

class TestMenuBarPanelDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void trayIconOpensThePanelBesideIt()
    {
        Scene scene;
        int opened = 0;
        QMainWindow main;
        main.setWindowTitle(u"Tavro"_qs);
        main.resize(800, 500);
        MenuBarItem item(*scene.state, [&] {
            return new MenuBarPanel(
                *scene.state, scene.router, scene.app.clock,
                [&] {
                    ++opened;
                    main.show();
                    main.raise();
                    main.activateWindow();
                },
                [] {});
        });
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        QVERIFY(item.trayIcon()->isVisible());
        // Embedded: the tray has placed the icon on screen.
        QTRY_VERIFY_WITH_TIMEOUT(
            !item.trayIcon()->geometry().isEmpty() && item.trayIcon()->geometry().topLeft() != QPoint(0, 0), 10000);
        const QRect icon = item.trayIcon()->geometry();

        click(icon.center());
        QTRY_VERIFY_WITH_TIMEOUT(item.panel() && item.panel()->isVisible(), 10000);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect panel = item.panel()->frameGeometry();
        QVERIFY2(screen.contains(panel), qPrintable(u"%1 %2"_qs.arg(panel.x()).arg(panel.y())));
        // Beside the icon: just below (or above) it, reaching to its side.
        QVERIFY(panel.top() >= icon.bottom() || panel.bottom() <= icon.top());
        QVERIFY(std::abs(panel.top() - icon.bottom()) < 40 || std::abs(panel.bottom() - icon.top()) < 40);
        QVERIFY(panel.left() <= icon.right() && panel.right() >= icon.left() - panel.width());

        // A main window mostly off screen comes back centred.
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        main.move(-700, 100);
        QTRY_VERIFY(main.frameGeometry().left() < -600);
        auto *panelWidget = static_cast<MenuBarPanel *>(item.panel());
        QTest::mouseClick(panelWidget->openButton(), Qt::LeftButton);
        QCOMPARE(opened, 1);
        QCOMPARE(scene.router.tab(), AppRouter::Tab::history);
        QTRY_VERIFY_WITH_TIMEOUT(screen.contains(main.frameGeometry()), 5000);
        const QPoint offset = main.frameGeometry().center() - screen.center();
        QVERIFY(std::abs(offset.x()) <= 2 && std::abs(offset.y()) <= 2);
    }

    void screenReaderReadsThePanel()
    {
        QVERIFY(atspi_init() >= 0);
        ChildWindow window(kWindowArgument);
        QVERIFY(window.start());
        // Its application state has no translator to hold any language back.
        readsThePanel(window.pid(), u"Professional"_qs, { u"Spanish"_qs, u"French"_qs, u"German"_qs });
    }

    // The running program, its panel opened by a click on its tray icon.
    void screenReaderReadsTheRunningProgramsPanel()
    {
        QVERIFY(atspi_init() >= 0);
        FrontApplication::Program tavro;
        QVERIFY2(tavro.start(), qPrintable(tavro.logText()));
        const qint64 pid = tavro.process.processId();
        QVERIFY2(ProgramWindows::waitForMainWindow(pid, 15000), qPrintable(tavro.logText()));
        QVERIFY2(ProgramWindows::openTrayPanel(pid), qPrintable(tavro.logText()));
        // The program names no account service: only what this computer translates is offered.
        readsThePanel(pid, QString(), { u"Spanish"_qs });
        // The keyboard is on its first control, ready for Tab, Space or Return.
        QVERIFY2(waitFor(
                     pid,
                     [&](const std::vector<Node> &) {
                         const std::vector<Node> nodes = panel(pid);
                         const Node *start = showing(nodes, u"push button"_qs, u"Start dictating"_qs);
                         return start && start->has(ATSPI_STATE_FOCUSED);
                     },
                     10000),
            "nothing of the tray panel has the keyboard");
    }

private:
    // The tree of the application's window that holds "Open Tavro": the panel.
    static std::vector<Node> panel(qint64 pid)
    {
        const Accessible app = application(pid);
        if (!app)
            return {};
        const gint count = atspi_accessible_get_child_count(app.get(), nullptr);
        for (gint i = 0; i < count; ++i) {
            const Accessible window(atspi_accessible_get_child_at_index(app.get(), i, nullptr));
            std::vector<Node> nodes;
            if (window)
                collect(window.get(), nodes);
            if (find(nodes, u"push button"_qs, u"Open Tavro"_qs))
                return nodes;
        }
        return {};
    }

    // Every control of the open panel is on the bus, shown and named: its buttons, the translate
    // segments (off and `languages`, no other), and the output cells, of which exactly one
    // (`chosen` when given) is selected.
    static void readsThePanel(qint64 pid, const QString &chosen, const QStringList &languages)
    {
        const QStringList buttons
            = QStringList { u"Start dictating"_qs, u"Open Tavro"_qs, u"Settings"_qs, u"Quit"_qs, u"Off"_qs }
            + languages;
        const QStringList cells { u"Word for word"_qs, u"Professional"_qs, u"Casual"_qs, u"Executive"_qs,
            u"Creative"_qs };
        std::vector<Node> nodes;
        const auto allThere = [&](const std::vector<Node> &) {
            nodes = panel(pid);
            for (const QString &name : buttons) {
                if (!showing(nodes, u"push button"_qs, name))
                    return false;
            }
            for (const QString &name : cells) {
                if (!showingNamed(nodes, name))
                    return false;
            }
            return true;
        };
        QVERIFY2(waitFor(pid, allThere, 15000), "the panel's controls are not all on the accessibility bus");
        for (const QString &name : buttons)
            QVERIFY2(showing(nodes, u"push button"_qs, name)->has(ATSPI_STATE_FOCUSABLE), qPrintable(name));
        for (const QString &name : { u"Spanish"_qs, u"French"_qs, u"German"_qs }) {
            if (!languages.contains(name))
                QVERIFY2(!showingNamed(nodes, name), qPrintable(name));
        }
        QStringList selected;
        for (const QString &name : cells) {
            const Node *cell = showingNamed(nodes, name);
            QVERIFY2(cell && cell->has(ATSPI_STATE_SELECTABLE), qPrintable(name));
            if (cell->has(ATSPI_STATE_SELECTED))
                selected << name;
        }
        QCOMPARE(selected.size(), 1);
        if (!chosen.isEmpty())
            QCOMPARE(selected.first(), chosen);
    }
};

int main(int argc, char *argv[])
{
    TestMenuBarPanelDesktop test;
    return ChildWindow::main(argc, argv, kWindowArgument, showPanel, test);
}

#include "tst_MenuBarPanel_desktop.moc"
