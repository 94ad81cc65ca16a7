/*
 * Checks which parts of the router's state survive a move to another tab, and that its change
 * signals stay silent when nothing changes. The table-driven test starts each row from a fresh
 * router that holds a session and an open privacy page, so whatever a move drops shows up as a
 * lost value plus one signal. The last test links the router to an AppState through
 * registerWindowOpener and follows one call from the state's opener through the router to a real
 * window.
 */
#include "App/AppRouter.h"
#include "Features/MainWindow/WindowOpener.h"
#include "support/AppStateRig.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using Tab = AppRouter::Tab;

class TestAppRouter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void go_data()
    {
        QTest::addColumn<Tab>("target");
        QTest::addColumn<bool>("keepsSession");
        QTest::addColumn<bool>("keepsPrivacy");
        // The session survives only a move to history and the privacy page only a move to
        // settings; the other four tabs drop both.
        QTest::newRow("history") << Tab::history << true << false;
        QTest::newRow("voices") << Tab::voices << false << false;
        QTest::newRow("dictionary") << Tab::dictionary << false << false;
        QTest::newRow("collection") << Tab::collection << false << false;
        QTest::newRow("settings") << Tab::settings << false << true;
        QTest::newRow("account") << Tab::account << false << false;
    }
    void go()
    {
        QFETCH(Tab, target);
        QFETCH(bool, keepsSession);
        QFETCH(bool, keepsPrivacy);
        AppRouter router;
        const QUuid session = QUuid::createUuid();
        // Both values are set before the spies exist, so the counts below hold only what the move
        // itself announces.
        router.setSelectedSessionID(session);
        router.setShowPrivacy(true);
        QSignalSpy tab(&router, &AppRouter::tabChanged);
        QSignalSpy selection(&router, &AppRouter::selectedSessionIDChanged);
        QSignalSpy privacy(&router, &AppRouter::showPrivacyChanged);
        router.go(target);
        QCOMPARE(router.tab(), target);
        QCOMPARE(router.selectedSessionID(), keepsSession ? std::optional(session) : std::nullopt);
        QCOMPARE(router.showPrivacy(), keepsPrivacy);
        // A fresh router already stands on history, so that row expects no tab signal.
        QCOMPARE(tab.count(), target == Tab::history ? 0 : 1);
        QCOMPARE(selection.count(), keepsSession ? 0 : 1);
        QCOMPARE(privacy.count(), keepsPrivacy ? 0 : 1);

        // Going there again changes nothing and announces nothing.
        router.go(target);
        router.setSelectedSessionID(router.selectedSessionID());
        router.setShowPrivacy(router.showPrivacy());
        // The spies are never cleared, so the totals must still be those of the first move:
        // history 0 + 0 + 1 = 1, settings 1 + 1 + 0 = 2, voices 1 + 1 + 1 = 3.
        QCOMPARE(tab.count() + selection.count() + privacy.count(),
            (target == Tab::history ? 0 : 1) + (keepsSession ? 0 : 1) + (keepsPrivacy ? 0 : 1));
    }

    void tabsAndTheirRawValues()
    {
        const QStringList raw { u"History"_qs, u"Voices"_qs, u"Dictionary"_qs, u"Collection"_qs, u"Settings"_qs,
            u"Account"_qs };
        // A failed comparison returns from the test, so this also keeps the loop's index within
        // both lists. A tab added without its raw value here fails at this line.
        QCOMPARE(allCases<AppRouter::Tab>().size(), raw.size());
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const Tab tab = allCases<AppRouter::Tab>().at(i);
            QCOMPARE(rawValue(tab), raw.at(i));
            QCOMPARE(fromRawValue<AppRouter::Tab>(raw.at(i)), std::optional(tab));
            // A tab hashes as its raw string does under the same seed.
            QCOMPARE(qHash(tab, 7), qHash(raw.at(i), 7));
        }
        // The lookup is exact: another case or a trailing space finds no tab.
        QCOMPARE(fromRawValue<AppRouter::Tab>(u"history"), std::nullopt);
        QCOMPARE(fromRawValue<AppRouter::Tab>(u"History "), std::nullopt);
        QCOMPARE(fromRawValue<AppRouter::Tab>(u""), std::nullopt);
    }

    // Nothing changed, nothing announced.
    void goToTheSameStateNotifiesNothing()
    {
        AppRouter router;
        // This move leaves history before the spies are attached. The session and the privacy page
        // are still unset, so the setters below repeat the present values.
        router.go(Tab::account);
        QSignalSpy tab(&router, &AppRouter::tabChanged);
        QSignalSpy session(&router, &AppRouter::selectedSessionIDChanged);
        QSignalSpy privacy(&router, &AppRouter::showPrivacyChanged);
        router.go(Tab::account);
        router.setSelectedSessionID(std::nullopt);
        router.setShowPrivacy(false);
        QCOMPARE(tab.count() + session.count() + privacy.count(), 0);
    }

    void openerGoesOpensAndPlaces()
    {
        AppStateRig rig;
        AppState &state = rig.make();
        AppRouter router;
        router.setSelectedSessionID(QUuid::createUuid());
        QMainWindow window;
        window.setWindowTitle(u"Tavro"_qs);
        int opened = 0;
        registerWindowOpener(state, router, [&] {
            ++opened;
            // The window opens far outside the screen so that its placement can be seen: x must
            // still be below -4000 right after the call, and only once the event loop runs does
            // the window have to lie inside the available area.
            window.setGeometry(-5000, -5000, 300, 200);
            window.show();
        });

        state.openMainWindow()(Tab::settings);
        QCOMPARE(opened, 1);
        QCOMPARE(router.tab(), Tab::settings);
        QCOMPARE(router.selectedSessionID(), std::nullopt);
        QVERIFY(window.geometry().x() < -4000); // placed at the next turn
        QTRY_VERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(window.geometry()));

        // The last one installed is the one used.
        int second = 0;
        // A second registration replaces the first, so the first count stays at 1 while the router
        // still follows the requested tab.
        registerWindowOpener(state, router, [&] { ++second; });
        state.openMainWindow()(Tab::history);
        QCOMPARE(opened, 1);
        QCOMPARE(second, 1);
        QCOMPARE(router.tab(), Tab::history);
    }
};

QTEST_MAIN(TestAppRouter)
#include "tst_AppRouter.moc"
