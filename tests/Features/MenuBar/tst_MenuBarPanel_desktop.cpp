#include "App/AppRouter.h"
#include "Features/MenuBar/MenuBarItem.h"
#include "Features/MenuBar/MenuBarPanel.h"
#include "Models/DefaultPersonas.h"
#include "Models/ModelContext.h"
#include "Models/Persona.h"
#include "Utilities/PillButton.h"
#include "support/AppStateRig.h"
#include "support/AtspiTree.h"

#include <QApplication>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>

// On the test desktop (Xvfb, openbox and trayer's XEmbed tray): the icon is embedded, a click
// on it opens the panel beside it, "Open Tavro" brings back a main window that sat off screen,
// and a screen reader reads the panel. For the last, this executable started with
// "--panel-window" is the application under test.
namespace {

using namespace AtspiTree;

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
    MenuBarPanel panel(
        *scene.state, scene.router, scene.app.clock, [] {}, [] {});
    panel.setWindowTitle(u"Panel"_qs);
    panel.show();
    std::puts("ready");
    std::fflush(stdout);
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
        QProcess window;
        window.setProgram(QCoreApplication::applicationFilePath());
        window.setArguments({ u"--panel-window"_qs });
        window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        window.start();
        QVERIFY(window.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(window.canReadLine() || window.waitForReadyRead(100), 15000);
        QCOMPARE(window.readLine().trimmed(), QByteArray("ready"));

        std::vector<Node> nodes;
        QTRY_VERIFY_WITH_TIMEOUT(
            (nodes = tree(window.processId()), find(nodes, u"push button"_qs, u"Open Tavro"_qs) != nullptr), 15000);
        for (const QString &name :
            { u"Start dictating"_qs, u"Open Tavro"_qs, u"Settings"_qs, u"Quit"_qs, u"Off"_qs, u"Spanish"_qs }) {
            const Node *button = find(nodes, u"push button"_qs, name);
            QVERIFY2(button, qPrintable(name));
            QVERIFY2(button->has(ATSPI_STATE_FOCUSABLE), qPrintable(name));
        }
        const Node *chosen = nullptr;
        const Node *raw = nullptr;
        for (const Node &node : nodes) {
            if (node.name == u"Professional")
                chosen = &node;
            if (node.name == u"Word for word")
                raw = &node;
        }
        QVERIFY(chosen && raw);
        QVERIFY(chosen->has(ATSPI_STATE_SELECTED));
        QVERIFY(!raw->has(ATSPI_STATE_SELECTED));
        window.kill();
        window.waitForFinished();
    }
};

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--panel-window") == 0)
            return showPanel(argc, argv);
    }
    QApplication app(argc, argv);
    TestMenuBarPanelDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MenuBarPanel_desktop.moc"
