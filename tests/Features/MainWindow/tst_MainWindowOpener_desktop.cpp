#include "App/AppRouter.h"
#include "App/TavroApp.h"
#include "Features/MainWindow/MainWindow.h"
#include "Features/MainWindow/MainWindowView.h"
#include "Features/Scenes/TavroScenes.h"
#include "Models/DictationSession.h"
#include "Models/ModelContext.h"
#include "support/ShownWidgets.h"
#include "support/TavroAppRig.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using Tab = AppRouter::Tab;

// On the test desktop (Xvfb and openbox): the opener that the main window installs brings a
// closed main window back on the asked tab, active, on the screen under the pointer.
namespace {

void movePointer(QPoint global)
{
    Display *display = XOpenDisplay(nullptr);
    XTestFakeMotionEvent(display, -1, global.x(), global.y(), 0);
    XFlush(display);
    XCloseDisplay(display);
}

} // namespace

class TestMainWindowOpenerDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void openerBringsTheClosedWindowBackOnATab()
    {
        TavroAppRig rig;
        rig.rig.defaults.setValue(u"hasCompletedOnboarding"_qs, true);
        rig.rig.defaults.setValue(u"showMenuBarIcon"_qs, false);
        TavroApp &app = rig.launch();
        TavroScenes scenes(app, {});
        MainWindow &window = scenes.mainWindow();
        scenes.launch();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(qobject_cast<MainWindowView *>(window.contentView()));
        QVERIFY(app.appState().openMainWindow());
        AppRouter &router = app.router();

        QScreen *screen = QGuiApplication::primaryScreen();
        movePointer(screen->geometry().center());
        const QRect available = screen->availableGeometry();

        const auto closeAway = [&] {
            // Left mostly off every screen, then closed.
            window.move(available.left() - window.frameGeometry().width() + 60, available.top() + 40);
            QTRY_VERIFY(window.frameGeometry().right() < available.left() + 100);
            window.close();
            QTRY_VERIFY(!window.isVisible());
            QCOMPARE(window.contentView(), nullptr);
        };

        // Voices clears a selected session.
        router.go(Tab::history);
        router.setSelectedSessionID(QUuid::createUuid());
        closeAway();
        app.appState().openMainWindow()(Tab::voices);
        QTRY_VERIFY(window.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), 5000);
        QTRY_VERIFY2(available.contains(window.frameGeometry()),
            qPrintable(u"%1,%2 %3x%4"_qs.arg(window.frameGeometry().x())
                           .arg(window.frameGeometry().y())
                           .arg(window.frameGeometry().width())
                           .arg(window.frameGeometry().height())));
        QCOMPARE(QGuiApplication::screenAt(window.frameGeometry().center()), screen);
        QCOMPARE(router.tab(), Tab::voices);
        QCOMPARE(router.selectedSessionID(), std::nullopt);
        // The voices page, by what only it shows.
        QTRY_VERIFY(ShownWidgets::find(u"New Voice"_qs, &window));

        // History keeps it (a session that is in the store: the detail clears one that is gone).
        const QUuid session = QUuid::createUuid();
        ModelContext &context = *app.appState().modelContext();
        context.insert(std::make_shared<DictationSession>(session, QDateTime::currentDateTime(), u"Hello"_qs,
            u"Hello"_qs, std::nullopt, OutputMode::clean, std::nullopt, u"Mail"_qs, 1.0, std::nullopt, std::nullopt));
        context.save();
        router.setSelectedSessionID(session);
        closeAway();
        app.appState().openMainWindow()(Tab::history);
        QTRY_VERIFY(window.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), 5000);
        QTRY_VERIFY(available.contains(window.frameGeometry()));
        QCOMPARE(router.tab(), Tab::history);
        QCOMPARE(router.selectedSessionID(), std::optional(session));
        // The session's own page, by what only it shows.
        QTRY_VERIFY(ShownWidgets::find(u"Audio isn't kept"_qs, &window));
    }
};

QTEST_MAIN(TestMainWindowOpenerDesktop)
#include "tst_MainWindowOpener_desktop.moc"
