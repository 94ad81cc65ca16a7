/*
 * Checks that the main window's content follows the router. Each test builds a Scene: an app state
 * on fakes, a router, and a view over both with placeholder screens. Input goes in as pill or
 * avatar clicks, key presses, or direct writes to the router and state. Results are read back from
 * the router, from the object name of the screen now in place, and from what the buttons tell
 * accessibility. Several tests also mark or track a screen widget, to tell one that was kept from
 * one that was made anew.
 */
#include "App/AppRouter.h"
#include "App/AppState.h"
#include "Features/MainWindow/Banners.h"
#include "Features/MainWindow/MainWindowView.h"
#include "Features/MainWindow/TopBar.h"
#include "Features/Placeholders/PlaceholderView.h"
#include "support/AppStateRig.h"

#include <QAccessible>
#include <QApplication>
#include <QMainWindow>
#include <QTest>

using Tab = AppRouter::Tab;

// The main window's content over an AppState on fakes, with the placeholder screens.
namespace {

struct Scene
{
    // Members are destroyed in reverse order, so the view, declared last, goes before the router
    // and the state it was built on. Keep it below them.
    AppStateRig rig;
    AppState *state = nullptr;
    AppRouter router;
    int openerCalls = 0;
    std::unique_ptr<MainWindowView> view;

    // The fakes are set before make(), and the three checks run before the view is built, so the
    // view starts from permissions already read. The opener callback captures this, so a Scene
    // must stay where it was constructed.
    explicit Scene(bool ready = true)
    {
        rig.microphone.opens = rig.speechModel.installed = rig.accessibility.trusted = ready;
        state = &rig.make();
        state->permissions().checkMicrophonePermission();
        state->permissions().checkSpeechRecognitionPermission();
        state->permissions().checkAccessibilityPermission(); // registers the shortcut
        view = std::make_unique<MainWindowView>(*state, router, UserIdentity([] { return u"Alex Morgan"_qs; }),
            MainWindowScreens::placeholders(), [this] { ++openerCalls; });
        view->resize(1100, 720);
    }

    QString content() const { return view->content()->objectName(); }
    // Returns null for a tab without a pill. That is the case for account, which is reached
    // through the avatar, so callers must not click the result for that tab.
    TabPill *pill(Tab tab) const
    {
        for (TabPill *pill : view->topBar()->pills()) {
            if (pill->tab() == tab)
                return pill;
        }
        return nullptr;
    }
    // The names of the top bar's buttons that read as selected.
    QStringList selected() const
    {
        QStringList names;
        QList<NavigationButton *> buttons;
        for (TabPill *pill : view->topBar()->pills())
            buttons.append(pill);
        // The avatar sits outside pills() but takes part in the same selection, so it is added by
        // hand. Otherwise an avatar selected together with a pill would go unnoticed.
        buttons.append(view->topBar()->avatar());
        for (NavigationButton *button : buttons) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
            if (accessible->state().selected)
                names << accessible->text(QAccessible::Name);
            // A button that is not selectable adds an extra entry, so comparing the list with one
            // expected name checks both things: exactly that button is selected, and all of them
            // can be.
            if (!accessible->state().selectable)
                names << u"not selectable: "_qs + accessible->text(QAccessible::Name);
        }
        return names;
    }
};

} // namespace

// The test slots share nothing: each makes its own Scene, so they can run alone or in any order.
class TestMainWindowView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // One row per pill, fed to the test of the same name without the suffix. Account has no row
    // because it has no pill.
    void eachPillShowsItsScreen_data()
    {
        QTest::addColumn<Tab>("tab");
        QTest::addColumn<QString>("screen");
        QTest::newRow("History") << Tab::history << u"HomeView"_qs;
        QTest::newRow("Voices") << Tab::voices << u"VoicesView"_qs;
        QTest::newRow("Dictionary") << Tab::dictionary << u"DictionaryView"_qs;
        QTest::newRow("Collection") << Tab::collection << u"CollectionView"_qs;
        QTest::newRow("Settings") << Tab::settings << u"SettingsView"_qs;
    }
    void eachPillShowsItsScreen()
    {
        QFETCH(Tab, tab);
        QFETCH(QString, screen);
        Scene scene;
        // A new Scene already shows History. Starting from account makes the click on each pill,
        // History included, cause a real change.
        scene.router.go(Tab::account);
        QTest::mouseClick(scene.pill(tab), Qt::LeftButton);
        QCOMPARE(scene.router.tab(), tab);
        QCOMPARE(scene.content(), screen);
        QCOMPARE(scene.selected(), QStringList { rawValue(tab) });
    }

    void pillsInOrderAndAccountOnlyThroughTheAvatar()
    {
        Scene scene;
        QStringList titles;
        for (TabPill *pill : scene.view->topBar()->pills())
            titles << pill->text();
        QCOMPARE(
            titles, (QStringList { u"History"_qs, u"Voices"_qs, u"Dictionary"_qs, u"Collection"_qs, u"Settings"_qs }));
        AvatarButton *avatar = scene.view->topBar()->avatar();
        QCOMPARE(avatar->initials(), u"AM"_qs);
        QCOMPARE(avatar->toolTip(), u"Account"_qs);
        // Set only so that the check below can see that going to the account clears it.
        scene.router.setSelectedSessionID(QUuid::createUuid());
        QTest::mouseClick(avatar, Qt::LeftButton);
        QCOMPARE(scene.router.tab(), Tab::account);
        QCOMPARE(scene.router.selectedSessionID(), std::nullopt);
        QCOMPARE(scene.content(), u"AccountView"_qs);
        QCOMPARE(scene.selected(), QStringList { u"Account"_qs });
    }

    void historyWithAndWithoutASession()
    {
        Scene scene;
        QCOMPARE(scene.content(), u"HomeView"_qs);
        // No session with this id was stored; having an id selected is enough to swap Home for the
        // detail.
        scene.router.setSelectedSessionID(QUuid::createUuid());
        QCOMPARE(scene.content(), u"SessionDetailView"_qs);
        // The History pill keeps the session; the detail's own Home button clears it.
        QTest::mouseClick(scene.pill(Tab::history), Qt::LeftButton);
        QCOMPARE(scene.content(), u"SessionDetailView"_qs);
        scene.router.setSelectedSessionID(std::nullopt);
        QCOMPARE(scene.content(), u"HomeView"_qs);
        // Another tab clears it, so History comes back to Home.
        scene.router.setSelectedSessionID(QUuid::createUuid());
        QTest::mouseClick(scene.pill(Tab::voices), Qt::LeftButton);
        QTest::mouseClick(scene.pill(Tab::history), Qt::LeftButton);
        QCOMPARE(scene.content(), u"HomeView"_qs);
    }

    // The settings stay, hidden, under the privacy page opened from them, and come back as they
    // were; leaving for another tab, they go with the page.
    void settingsAndThePrivacyPage()
    {
        Scene scene;
        scene.router.go(Tab::settings);
        // A QPointer turns null when its widget is deleted, which separates settings that are
        // merely covered from settings that are gone.
        QPointer<QWidget> settings = scene.view->content();
        settings->setProperty("pane", u"Privacy & history"_qs);
        scene.router.setShowPrivacy(true);
        QCOMPARE(scene.content(), u"PrivacyView"_qs);
        QVERIFY(!settings->isVisible());
        // Pressing the pill of the tab already open leaves the privacy page up. Only leaving the
        // tab or clearing the flag closes it.
        QTest::mouseClick(scene.pill(Tab::settings), Qt::LeftButton);
        QCOMPARE(scene.content(), u"PrivacyView"_qs);
        QCOMPARE(scene.selected(), QStringList { u"Settings"_qs });
        scene.router.setShowPrivacy(false);
        QCOMPARE(scene.view->content(), settings.data());
        QCOMPARE(settings->property("pane").toString(), u"Privacy & history"_qs);
        scene.router.setShowPrivacy(true);
        QTest::mouseClick(scene.pill(Tab::dictionary), Qt::LeftButton);
        QCOMPARE(scene.router.showPrivacy(), false);
        // Retried, since the old widget may be deleted only once events are processed.
        QTRY_VERIFY(settings.isNull());
        QTest::mouseClick(scene.pill(Tab::settings), Qt::LeftButton);
        QCOMPARE(scene.content(), u"SettingsView"_qs);
        // One placeholder left means that the privacy and dictionary screens went too, not just
        // the first settings.
        QTRY_COMPARE(scene.view->findChildren<PlaceholderView *>().size(), 1);
    }

    // Only the chosen screen exists, and a screen is made anew each time it is chosen.
    void aScreenDoesNotSurviveATabChange()
    {
        Scene scene;
        QPointer<QWidget> first = scene.view->content();
        first->setProperty("searchText", u"draft"_qs);
        QTest::mouseClick(scene.pill(Tab::dictionary), Qt::LeftButton);
        QTest::mouseClick(scene.pill(Tab::history), Qt::LeftButton);
        QCOMPARE(scene.content(), u"HomeView"_qs);
        // The mark was put on the first Home widget, so finding none here shows that this is a new
        // one with the same name.
        QVERIFY(!scene.view->content()->property("searchText").isValid());
        QTRY_VERIFY(first.isNull());
        QCOMPARE(scene.view->findChildren<PlaceholderView *>().size(), 1);
        // A write that changes nothing keeps the screen.
        QPointer<QWidget> home = scene.view->content();
        scene.router.go(Tab::history);
        scene.router.setShowPrivacy(true); // not shown on History
        QCOMPARE(scene.view->content(), home.data());
    }

    void keyboard()
    {
        Scene scene;
        QMainWindow window;
        // The window takes ownership and scene.view is null from here on, so the Scene helpers
        // that read it can't be used. The window is declared after the scene, so it deletes the
        // view while the router and state still exist.
        window.setCentralWidget(scene.view.release());
        window.resize(1100, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *view = static_cast<MainWindowView *>(window.centralWidget());
        QList<QWidget *> order;
        for (TabPill *pill : view->topBar()->pills())
            order.append(pill);
        order.append(view->topBar()->avatar());
        QStringList names;
        QWidget *focus = order.first();
        focus->setFocus();
        for (QWidget *expected : order) {
            QCOMPARE(QApplication::focusWidget(), expected);
            names << QAccessible::queryAccessibleInterface(expected)->text(QAccessible::Name);
            QCOMPARE(QAccessible::queryAccessibleInterface(expected)->role(), QAccessible::Button);
            // Space switches the screen while focus is on the button. The focus check in the next
            // round therefore also proves that the switch didn't take focus away and that Tab
            // reached the next button in order.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(names,
            (QStringList {
                u"History"_qs, u"Voices"_qs, u"Dictionary"_qs, u"Collection"_qs, u"Settings"_qs, u"Account"_qs }));
        // Space pressed the avatar last.
        QCOMPARE(scene.router.tab(), Tab::account);
        QCOMPARE(view->content()->objectName(), u"AccountView"_qs);
    }

    void minimumSize()
    {
        Scene scene;
        QMainWindow window;
        window.setCentralWidget(scene.view.release());
        window.show();
        // Asks for less than the content allows, so the sizes below show that the minimum holds
        // inside a window.
        window.resize(500, 300);
        QVERIFY(window.centralWidget()->width() >= 960);
        QVERIFY(window.centralWidget()->height() >= 640);
        QCOMPARE(window.centralWidget()->minimumSize(), QSize(960, 640));
    }

    // With no banner the screen starts right under the top bar; a banner pushes it down.
    void emptyBannerStackTakesNoHeight()
    {
        Scene scene;
        scene.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(scene.view.get()));
        QVERIFY(!scene.state->hasBanners());
        // QRect::bottom() is the last row inside, top + height - 1, so 1 is added to get the first
        // row below: a bar of height 50 at 0 has bottom 49, and the screen starts at 50.
        const int barBottom = scene.view->topBar()->geometry().bottom() + 1;
        QCOMPARE(scene.view->content()->geometry().top(), barBottom);
        scene.state->setNotice(u"Voice set to Casual."_qs);
        QTRY_VERIFY(scene.view->content()->geometry().top() > barBottom + 30);
        const QWidget *shown = scene.view->banners()->banners().first();
        // Mapped into the stack's coordinates, because the banner's own geometry is relative to
        // its direct parent.
        const QRect banner(shown->mapTo(scene.view->banners(), QPoint(0, 0)), shown->size());
        // 18 at the sides, 10 under the last banner; one line as tall as its dismiss button and
        // 11 above and below.
        QCOMPARE(banner.left(), 18);
        // 11 + 22 + 11, with 22 for the dismiss button.
        QCOMPARE(banner.height(), 44);
        QCOMPARE(scene.view->banners()->geometry().bottom() + 1, scene.view->content()->geometry().top());
        QCOMPARE(scene.view->banners()->height() - (banner.bottom() + 1), 10);
        scene.state->setNotice(std::nullopt);
        QTRY_COMPARE(scene.view->content()->geometry().top(), barBottom);
    }

    void installsTheOpenerWhenShown()
    {
        Scene scene;
        // Cleared first, so an opener found after show() must have been installed by showing the
        // view.
        scene.state->setOpenMainWindow({});
        scene.view->show();
        QVERIFY(scene.state->openMainWindow());
        scene.router.setSelectedSessionID(QUuid::createUuid());
        // One call does both jobs: it runs the callback given to the view and moves the router,
        // which drops the session as a click on Voices would.
        scene.state->openMainWindow()(Tab::voices);
        QCOMPARE(scene.openerCalls, 1);
        QCOMPARE(scene.router.tab(), Tab::voices);
        QCOMPARE(scene.router.selectedSessionID(), std::nullopt);
        QCOMPARE(scene.view->content()->objectName(), u"VoicesView"_qs);
    }
};

// Supplies a main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestMainWindowView)
#include "tst_MainWindowView.moc"
